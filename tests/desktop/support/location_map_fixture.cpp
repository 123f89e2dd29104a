/*
 * Adds a chart, a report and an asset to location 101 and then places each on that location's map.
 * The location must already exist, as it does after FillDesktopFixture.
 */
#include "tests/desktop/support/location_map_fixture.h"

#include <gtest/gtest.h>

#include "tests/desktop/content_rows.h"

namespace qorv::testing {

void FillLocationMapFixture(TVardelDatabase* db) {
    // An exception becomes a test failure with its message instead of leaving this function; rows
    // added before it remain.
    try {
        AddChartRow(db, 201, 101, 201, QStringLiteral("Level trend"), QByteArray(), 1, 15);
        AddReportRow(db, 301, 101, 301, QStringLiteral("Shift report"), QStringLiteral("text/html"),
                     QByteArray());
        AddAssetRow(db, 401, 101, 401, QStringLiteral("Pump manual"), QStringLiteral("text/plain"),
                    QByteArray("Pump manual"), 1, 15);
        // The updates select by id, so they must follow the inserts: without a matching row they
        // would change nothing and raise no error. The rectangles do not overlap and fit the
        // location's 800 by 600 map; the chart, for example, covers 420 to 660 across and 40 to
        // 200 down, and the report starts at 230.
        ExecWith(db, "UPDATE charts SET JPGX=420, JPGY=40, WIDTH=240, HEIGHT=160 WHERE CHARTID=201");
        ExecWith(
            db,
            "UPDATE reports SET DISPLAYMODE=1, JPGX=420, JPGY=230, WIDTH=240, HEIGHT=150 WHERE REPORTID=301");
        ExecWith(db, "UPDATE DIGITALASSETS SET JPGX=180, JPGY=420, WIDTH=160, HEIGHT=90 WHERE ASSETID=401");
    } catch (const std::exception& failure) {
        ADD_FAILURE() << "location map rows: " << failure.what();
    }
}

}  // namespace qorv::testing
