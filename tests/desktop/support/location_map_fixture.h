#pragma once

class TVardelDatabase;

namespace qorv::testing {

// A chart (201), a report (301) and an asset (401) shown on location 101's map.
void FillLocationMapFixture(TVardelDatabase* db);

}  // namespace qorv::testing
