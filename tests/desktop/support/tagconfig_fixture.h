#pragma once

class TVardelDatabase;

namespace qorv::testing {

// Adds the rows of the tag configuration dialogs to FillDesktopFixture's: parameter 2
// (Temperature, registration unit °C) gets the alternative display unit °F (factor 1.8,
// offset 32), which is also its display unit; the assets of FillAssetPropertiesFixture,
// the conversion and name tables of FillTablesFixture, and a chart, a report and an asset
// on location 101's map (FillLocationMapFixture).
void FillTagConfigFixture(TVardelDatabase* db);

}  // namespace qorv::testing
