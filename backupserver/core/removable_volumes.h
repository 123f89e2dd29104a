#pragma once

#include <QString>

// The root folder of the first mounted removable volume (a USB stick, a memory card),
// in the order of the mount points; empty when none is mounted. A volume counts as
// removable when its block device, or the disk it is a partition of, says so, or hangs
// off a USB bus.
QString FirstRemovableVolume();
