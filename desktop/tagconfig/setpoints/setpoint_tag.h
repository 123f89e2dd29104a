#pragma once

#include <QString>
#include <array>

class TVardelDatabase;

// The values the setpoints dialog edits, in the order its UPDATE names them. Each limit
// has a change bit of MODIFICATIONFLAGS and a command column; the range has neither.
enum TSetpointValue { svMinRange, svLoLo, svLo, svTarget, svHi, svHiHi, svHys, svMaxRange, svCount };

struct TSetpointColumn {
    const char* column;         // in TAGS
    const char* parameter;      // of the UPDATE
    int flag;                   // 0 for the range
    const char* commandColumn;  // null for the range
};
extern const std::array<TSetpointColumn, svCount> kSetpointColumns;

// One tag as the dialog shows it; the values in stored units.
struct TSetpointTag {
    bool found = false;
    QString code, name, unit;
    int tagType = 0;
    int alarmFlags = 0;
    unsigned modificationFlags = 0;
    // The bits of the limits whose command column is not empty.
    int commandMask = 0;
    // Shown value = stored value × factor + offset.
    double factor = 1, offset = 0;
    std::array<double, svCount> values{};

    double Shown(double stored) const { return stored * factor + offset; }
    double Stored(double shown) const { return (shown - offset) / factor; }
};

// The tag with its parameter's display unit (the registration unit when the display
// factor is 0). Read errors leave `found` false.
TSetpointTag LoadSetpointTag(TVardelDatabase* database, int tagId);

// The changed values (in stored units; `changed` says which) and nothing else are
// written, with MODIFICATIONTIME now and MODIFICATIONFLAGS = (the flags as they stand
// now | the changed limits' bits) and-ed with the limits that have a command. The read
// of the row and the write are one transaction, so a bit another program set meanwhile
// survives. Empty on success, else the failure's message.
QString StoreSetpoints(TVardelDatabase* database, int tagId, const std::array<double, svCount>& values,
                       const std::array<bool, svCount>& changed);
