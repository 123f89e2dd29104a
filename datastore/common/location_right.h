#pragma once

#include <QString>

// One location a user may see, with the user's access right for it (ACCESSRIGHT of
// LOCATIONUSERS). LocCode holds the name when the location has no code.
class TLocationRight {
public:
    TLocationRight(const QString& locName, const QString& locCode, int locId, int accessRight,
                   int parentLocId)
        : LocName(locName),
          LocCode(locCode.isEmpty() ? locName : locCode),
          LocId(locId),
          AccessRight(accessRight),
          ParentLocId(parentLocId) {}

    QString LocName;
    QString LocCode;
    int LocId = 0;
    int AccessRight = 0;
    int ParentLocId = 0;  // 0 in the desktop program
};
