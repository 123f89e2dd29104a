#pragma once

#include <QByteArray>

class TVardelDatabase;

namespace qorv::testing {

// The assets of the tag configuration fixture: 601 a JPEG picture on location 101,
// 602 on location 102 sharing 601's data, 603 an HTML page with a script on 101.
void FillAssetPropertiesFixture(TVardelDatabase* db);

// A small JPEG picture of one colour.
QByteArray AssetFixtureJpeg(int width = 64, int height = 48);

}  // namespace qorv::testing
