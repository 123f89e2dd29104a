#pragma once

#include <QString>

class TStationTable;

// The configuration-transfer folder scan, once a minute while TCP collection is on.
// Pass 1: a dropped "prefix_key.cfg" is copied to "logger_<serial>.cfg" for every station
// whose name begins with the key, and deleted once copied. Pass 2: every
// "prefix_<serial>.cfg" (or ".bin" for firmware) becomes the pending file of the station
// with that serial number. Names are matched without regard to case; nothing is shown.
void ScanConfigTransferDir(const QString& folder, TStationTable& stations);
