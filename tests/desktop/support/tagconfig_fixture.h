#pragma once

class TVardelDatabase;

namespace qorv::testing {

// Adds the rows of the tag configuration dialogs to FillDesktopFixture's: parameter 2
// (Temperature, registration unit °C) gets the alternative display unit °F (factor 1.8,
// offset 32), which is also its display unit; the assets of FillAssetPropertiesFixture,
// the conversion and name tables of FillTablesFixture, and a chart, a report and an asset
// on location 101's map (FillLocationMapFixture).
void FillTagConfigFixture(TVardelDatabase* db);
// For the launcher's setpoints dialog: the fixture's tag 1001 gets ordered limits
// (0, 5, 10, target 50, 90, 95, 100), a hysteresis, an alarm and a command for its high
// limit, so the dialog shows every value and its synchronisation mark.
void FillSetpointsFixture(TVardelDatabase* db);

}  // namespace qorv::testing
