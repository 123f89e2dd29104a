#pragma once

class TVardelDatabase;

namespace qorv::testing {

// The tag dialog's rows: on location 102 (collector code 1000001, no unit) the
// calculated tag 1201 ("Tank average", inputs 1001 and 1002, its value the high limit of
// 1003) and the product tag 1202 (name table 4, of type 2); location 103 is read by the
// collector unit 9, which supports all six limit commands.
void FillTagDialogFixture(TVardelDatabase* db);

}  // namespace qorv::testing
