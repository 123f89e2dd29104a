#pragma once

class TVardelDatabase;

namespace qorv::testing {

// The tag dialog's rows, on location 102: the calculated tag 1201 ("Tank average",
// inputs 1001 and 1002, its value the high limit of 1003) and the product tag 1202
// (name table 4, of type 2).
void FillTagDialogFixture(TVardelDatabase* db);
// The collectors, which other dialogs' tests do not expect: location 102 gets the
// collector code 1000001 without a unit, location 103 the unit 9, which supports all six
// limit commands. Throws on failure.
void AddTagDialogCollectors(TVardelDatabase* db);

}  // namespace qorv::testing
