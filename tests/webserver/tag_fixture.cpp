/*
 * Adds the location, tag, value, chart and report tables to the web server fixture, with helpers
 * that fill them. A test first inserts its tags and values, then calls StartWithPages, which
 * registers the real pages and starts listening. The inserts go straight to the database with
 * bound parameters and do not pass through the server.
 */
#include "tests/webserver/tag_fixture.h"

#include "datastore/schema/schema_charts.h"
#include "datastore/schema/schema_locations.h"
#include "datastore/schema/schema_params_units.h"
#include "datastore/schema/schema_reports.h"
#include "datastore/schema/schema_tags.h"
#include "datastore/schema/schema_users.h"
#include "datastore/schema/schema_values.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "webserver/pages/web_pages.h"

namespace qorv::testing {

// The base SetUp comes first because it provides db. A failing table ends the loop with the
// database's own error text.
void WebTagsTest::SetUp() {
    WebServerTest::SetUp();
    for (auto check : {CheckLocationsTable, CheckLocationUsersTable, CheckParamsTable, CheckTagsTable,
                       CheckRecentValuesTable, CheckMeasurementsTable, CheckChartsTable, CheckReportsTable}) {
        ASSERT_TRUE(check(db)) << db->LastError.toStdString();
    }
}

// A null code becomes "C" and the id, C12 for tag 12, while an empty but non-null string is stored
// as given. The modification flags are 0, so a new tag has no pending limit changes.
void WebTagsTest::AddTag(int id, int loc, int par, const QString& name, int type, int decimals, double min, double max,
                         double lolo, double lo, double hi, double hihi, double target, double timeLimit, int right,
                         int order, const QString& code) {
    TADOQuery* query = NewQuery(db, false);
    query->SetSQL("INSERT INTO tags (TAGID, LOCID, PARID, TAGCODE, TAGNAME, TAGTYPE, DECIMALS, MINRANGE, MAXRANGE, "
                  "LOLOLIM, LOLIM, HILIM, HIHILIM, TARGET, TIMELIM, DISPLAYRIGHT, ORDERNR, MODIFICATIONFLAGS) "
                  "VALUES (:id, :loc, :par, :code, :name, :type, :dec, :min, :max, :lolo, :lo, :hi, :hihi, :target, "
                  ":timelim, :right, :ord, 0)");
    const QVariantList values = {id,   loc, par, code.isNull() ? "C" + QString::number(id) : code,
                                 name, type, decimals, min, max, lolo, lo, hi, hihi, target, timeLimit, right, order};
    // Runs parallel to values, 17 entries each in the same order. The loop counts by values, so a
    // new column has to be added to both lists and to the SQL.
    const char* names[] = {"id", "loc", "par", "code", "name", "type", "dec", "min", "max",
                           "lolo", "lo", "hi", "hihi", "target", "timelim", "right", "ord"};
    for (int i = 0; i < values.size(); ++i) SetQueryParam(query->Parameters, names[i], values[i], false, 0);
    query->ExecSQL();
    FreeQuery(db, query);
}

void WebTagsTest::AddValue(int tagId, TDateTime time, double value, bool recent) {
    for (const char* table : {"measurements", "recentvalues"}) {
        // Measurements gets every value; only a recent one goes on to the second table.
        if (!recent && QLatin1String(table) == QLatin1String("recentvalues")) continue;
        TADOQuery* query = NewQuery(db, false);
        // A table name cannot be a bound parameter, so it is put into the text; it comes from the
        // fixed list above.
        query->SetSQL(QString("INSERT INTO %1 (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (:id, :t, :v)").arg(table));
        SetQueryParam(query->Parameters, "id", tagId, false, 0);
        SetQueryParam(query->Parameters, "t", time, true, 0);
        SetQueryParam(query->Parameters, "v", value, false, 0);
        query->ExecSQL();
        FreeQuery(db, query);
    }
}

// The pages are registered between making the dispatcher and starting the server. StartServer
// calls MakeDispatcher again, which keeps the existing one together with its pages.
void WebTagsTest::StartWithPages() {
    MakeDispatcher();
    RegisterWebPages(*dispatcher);
    StartServer();
}

}  // namespace qorv::testing
