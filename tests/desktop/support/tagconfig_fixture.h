#pragma once

class TVardelDatabase;

namespace qorv::testing {

// Adds the rows of the tag configuration dialogs to FillDesktopFixture's: parameter 2
// (Temperature, registration unit °C) gets the alternative display unit °F (factor 1.8,
// offset 32), which is also its display unit; location 101's map shows a chart, a
// report and an asset (FillLocationMapFixture).
void FillTagConfigFixture(TVardelDatabase* db);

}  // namespace qorv::testing
