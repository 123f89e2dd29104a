#pragma once

#include <QString>

class TVardelDatabase;

// The display text of a stored value: the number text of FormatValue, or, with a name
// table, the names it gives the value. Flags tables (TABLETYPE 3) join the names of
// the value's set bits with "; " (the item of bit value 0 when no bit is set below 1);
// other tables take the item whose FROMVALUE..TOVALUE holds the value (the highest
// reaching, then the lowest starting), its name a template in which "%s" stands for
// the number text and "%%" for "%". Never fails: on a database error the text reached
// so far comes back.
QString LookupNameTableItem(TVardelDatabase* database, double value, int nameTableId, int tagType,
                            int decimals, bool pointDecimals, bool fraction = false);
