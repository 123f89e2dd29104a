#pragma once

#include <QString>

#include "datastore/common/date_time.h"

// One tag's pending limit changes for one logger, kept in the logger's station entry
// under the tag's DAQTAG until the logger has taken them.
struct TSyncRecord {
    int TagId = 0;
    // The logger has taken a "config.cfg" that held this record.
    bool Accepted = false;
    // MODIFICATIONFLAGS bits OR-ed over every (re)build: 0x08 low-low, 0x10 low,
    // 0x20 high, 0x40 high-high, 0x100 hysteresis.
    int ChangeFlags = 0;
    TDateTime ChangeTime = 0;
    // Limits and hysteresis in the logger's units.
    double LowLimit = 0;
    double LowLowLimit = 0;
    double HighLimit = 0;
    double HighHighLimit = 0;
    double Hysteresis = 0;
    QString TagCode;
};
