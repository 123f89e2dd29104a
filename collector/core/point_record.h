#pragma once

#include <QString>

#include "datastore/common/date_time.h"

// One measured value of one tag of one station at one time, as every producer of the
// collector makes it and the store thread stores it. Its text form (one line of the
// pending-points file) holds the fields in this order, separated by ";":
//   0 serial number, 1 tag, 2 unit, 3 time "yy/mm/dd hh:nn:ss.zzz", 4 value,
//   5 name, 6 parameter, 7 range minimum, 8 low limit, 9 high limit, 10 range maximum,
//   11 status, 12 station name (in double quotes), 13 root location.
// Texts of fields 0, 1, 2, 5 and 6 hold no ";" or double quote, the station name no
// double quote (the producers make none; ToText replaces any that slip in).
class TPointRecord {
public:
    // Every field at its default: an empty text gives that too.
    TPointRecord() : TPointRecord(QString()) {}
    // Reads a record text. Fields beyond the text take their defaults; a short or
    // malformed text never fails.
    explicit TPointRecord(const QString& text);

    QString ToText() const;

    QString SerialNumber;  // the station's code (DAQCODE of its location)
    QString Tag;           // the tag's code on the device (DAQTAG); empty: a sign of life
    QString Unit;
    TDateTime Time = 0;  // without a time field: the time the record was made
    double Value = 0;
    QString Name;       // tag name for a new tag; default: the tag
    QString Parameter;  // parameter of a new tag; default: the tag
    double RangeMinimum = 0;
    double LowLimit = 0;
    double HighLimit = 100;
    double RangeMaximum = 100;
    int Status = 0;       // bits 0x02 and 0x10 mark an invalid value
    QString StationName;  // default: the serial number
    int RootLocation = 0;
};

// "yy/mm/dd hh:nn:ss[.fff]", year plus 2000; 0 for an unreadable text or an impossible
// date or time.
TDateTime ParseLogTime(const QString& text);

// "yymmddhhnnss.zzz" (twelve digits, a point, milliseconds), year plus 2000; missing
// characters read as 0; 0 for an impossible date or time.
TDateTime ParseCompactTime(const QString& text);
