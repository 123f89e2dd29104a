/*
 * Builds the database contents for the tag configuration dialogs. It first gives parameter 2 its
 * display units and then calls the asset, table, location map and tag dialog fixtures in turn. The
 * setpoints fixture stands apart and changes a single existing tag.
 */
#include "tests/desktop/support/tagconfig_fixture.h"

#include <gtest/gtest.h>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "tests/desktop/support/tagconfig_asset_fixture.h"
#include "tests/desktop/support/tables_fixture.h"
#include "tests/desktop/support/location_map_fixture.h"
#include "tests/desktop/support/tag_dialog_fixture.h"

namespace qorv::testing {

void FillTagConfigFixture(TVardelDatabase* db) {
    // Existing units of parameter 2 are deleted first, so exactly these two remain. With factor
    // 1.8 and offset 32, a value of 20 °C shows as 20 * 1.8 + 32 = 68 °F.
    const char* const statements[] = {
        "DELETE FROM DISPLAYUNITS WHERE PARID=2",
        "INSERT INTO DISPLAYUNITS (PARID, UNITNR, FACTOR, %1, UNIT) VALUES (2, 1, 1, 0, '\u00B0C')",
        "INSERT INTO DISPLAYUNITS (PARID, UNITNR, FACTOR, %1, UNIT) VALUES (2, 2, 1.8, 32, '\u00B0F')",
        "UPDATE PARAMS SET DISPUNIT='\u00B0F', DISPFACTOR=1.8, DISPOFFSET=32 WHERE PARID=2",
    };
    for (const char* sql : statements) {
        try {
            TADOQuery query(db);
            // The column OFFSET is written as the database's dialect requires, so its name is put
            // in at run time; statements without %1 pass through unchanged.
            query.SetSQL(QString::fromUtf8(sql).replace(QStringLiteral("%1"),
                                                        SqlName(db->Dialect, QStringLiteral("OFFSET"))));
            query.ExecSQL();
        } catch (const std::exception& failure) {
            ADD_FAILURE() << sql << ": " << failure.what();
        }
    }
    FillAssetPropertiesFixture(db);
    FillTablesFixture(db);
    FillLocationMapFixture(db);
    FillTagDialogFixture(db);
}

void FillSetpointsFixture(TVardelDatabase* db) {
    try {
        TADOQuery query(db);
        query.SetSQL(QStringLiteral("UPDATE TAGS SET LOLOLIM=5, LOLIM=10, TARGET=50, HILIM=90, HIHILIM=95, HYS=2.5, "
                                    "ALARMFLAGS=32, HILIMCMD='SYNC=1' WHERE TAGID=1001"));
        query.ExecSQL();
    } catch (const std::exception& failure) {
        ADD_FAILURE() << "setpoints fixture: " << failure.what();
    }
}

}  // namespace qorv::testing
