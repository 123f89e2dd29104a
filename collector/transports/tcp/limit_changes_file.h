#pragma once

#include <QByteArray>
#include <vector>

#include "collector/core/sync_record.h"

// "config.cfg" with a logger's changed limits: JSON text with one element per record in
// list order, each holding the limits whose change bit is set ("ll", "lo", "hi", "hh",
// "ah", six decimals) and the tag code as "id".
QByteArray LimitChangesFile(const std::vector<TSyncRecord>& records);
