/*
 * Prepares the database, web root and time zone for tests of chart, player and trend pictures, and
 * gives them ways to ask for a picture. SetUp creates tables, locations, parameters and template
 * files; tests then add tags and values, which go through Exec into the same database. Fetch sends
 * a request from a second thread while the calling thread processes events, because the drawing
 * needs the main thread. AdminContext goes round HTTP and lets a test call the chart builders
 * directly.
 */
#include "tests/webserver/picture_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <optional>
#include <ctime>
#include <thread>

#include "datastore/schema/schema_charts.h"
#include "datastore/schema/schema_locations.h"
#include "datastore/schema/schema_params_units.h"
#include "datastore/schema/schema_tags.h"
#include "datastore/schema/schema_users.h"
#include "datastore/schema/schema_values.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

namespace qorv::testing {

void PicturePagesTest::SetUp() {
    savedTimeZone = qgetenv("TZ");
    // Set before the base class's SetUp, so that all that follows runs in this zone. The C library
    // takes up the changed variable for certain only through tzset.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    WebServerTest::SetUp();
    // The tables must exist before the inserts below. A failed check ends SetUp with the
    // database's own message.
    for (auto check : {CheckLocationsTable, CheckLocationUsersTable, CheckParamsTable, CheckTagsTable,
                       CheckRecentValuesTable, CheckMeasurementsTable, CheckChartsTable, CheckChartParamsTable,
                       CheckChartQueriesTable, CheckChartSeriesTable}) {
        ASSERT_TRUE(check(db)) << db->LastError.toStdString();
    }
    db->Execute("INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE, REFRESHRATE) VALUES (101, 2, 'Plant', 'P', 0)");
    db->Execute("INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE, REFRESHRATE) VALUES (102, 2, 'Other', 'O', 0)");
    db->Execute("INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE, REFRESHRATE) VALUES (103, 2, 'Empty', 'E', 0)");
    db->Execute("INSERT INTO params (PARID, PARNAME, UNIT) VALUES (901, 'Temperature', 'degC')");
    // The parameter without a unit, which AddTag picks for tags whose Unit is empty.
    db->Execute("INSERT INTO params (PARID, PARNAME, UNIT) VALUES (902, 'Count', '')");
    // The template files of the web root, as the program ships them.
    for (const char* name : {"player.tee", "trend.tee", "trend_fb.tee"}) {
        QFile file(QStringLiteral(QORV_CHART_TEMPLATES_DIR "/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        WriteWebFile(QLatin1String(name), file.readAll());
    }
    QFile player(QStringLiteral(QORV_WEBDATA_DIR "/player.htm"));
    ASSERT_TRUE(player.open(QIODevice::ReadOnly));
    WriteWebFile("player.htm", player.readAll());
}

void PicturePagesTest::TearDown() {
    WebServerTest::TearDown();
    // A null value means TZ was not set at all. That differs from set but empty, so it is removed
    // again rather than set to an empty text.
    if (savedTimeZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedTimeZone);
    ::tzset();
}

void PicturePagesTest::Exec(const QString& sql, std::initializer_list<std::pair<const char*, QVariant>> values) {
    TADOQuery* query = NewQuery(db, false);
    query->SetSQL(sql);
    for (const auto& [name, value] : values) {
        // The prefix stays part of the parameter's name: AddValue binds "T_TIME" to ":T_TIME" as a
        // date-time, while "ID" and "V" are bound as plain values.
        SetQueryParam(query->Parameters, QLatin1String(name), value, QByteArray(name).startsWith("T_"), 0);
    }
    query->ExecSQL();
    FreeQuery(db, query);
}

void PicturePagesTest::AddTag(const TTestTag& tag) {
    // :ID fills both TAGID and ORDERNR, so the tags' order numbers follow their ids.
    Exec("INSERT INTO tags (TAGID, LOCID, PARID, TAGCODE, TAGNAME, TAGTYPE, DECIMALS, MINRANGE, MAXRANGE, LOLOLIM, "
         "LOLIM, HILIM, HIHILIM, TARGET, TIMELIM, DISPLAYRIGHT, ORDERNR, MODIFICATIONFLAGS) VALUES (:ID, :LOC, :PAR, "
         ":CODE, :NAME, :TYPE, 1, :MIN, :MAX, :LOLO, :LO, :HI, :HIHI, 0, 0, :RIGHT, :ID, 0)",
         {{"ID", tag.Id}, {"LOC", tag.LocId}, {"PAR", QString(tag.Unit).isEmpty() ? 902 : 901},
          {"CODE", "C" + QString::number(tag.Id)}, {"NAME", tag.Name}, {"TYPE", tag.Type}, {"MIN", tag.MinRange},
          {"MAX", tag.MaxRange}, {"LOLO", tag.LoLoLim}, {"LO", tag.LoLim}, {"HI", tag.HiLim}, {"HIHI", tag.HiHiLim},
          {"RIGHT", tag.DisplayRight}});
}

void PicturePagesTest::AddValue(int tagId, TDateTime time, double value) {
    Exec("INSERT INTO measurements (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (:ID, :T_TIME, :V)",
         {{"ID", tagId}, {"T_TIME", time}, {"V", value}});
}

void PicturePagesTest::ServeDrawingsUntil(const std::function<bool()>& done) {
    // Bounded in time, not in rounds: a round without events returns at once.
    QElapsedTimer clock;
    clock.start();
    // Running out of time is not reported; the loop just ends, and the caller must check what it
    // waited for.
    while (!done() && clock.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Keeps the loop from using a whole processor core while no drawing is waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

httplib::Result PicturePagesTest::Fetch(Browser& browser, const std::string& path) {
    std::atomic<bool> done{false};
    std::optional<httplib::Result> result;
    std::thread caller([&] {
        // The result is stored before done is set, so a finished wait means it is there. If the
        // 120 s run out first, join still waits for the request to end.
        result.emplace(browser.Get(path));
        done = true;
    });
    ServeDrawingsUntil([&] { return done.load(); });
    caller.join();
    return std::move(*result);
}

QImage PicturePagesTest::Picture(const httplib::Result& result) {
    if (!result) return QImage();
    // A failed request or a body that is no JPEG gives a null image of size 0x0, which fails the
    // tests' size checks.
    return QImage::fromData(QByteArray::fromStdString(result->body), "JPEG");
}

std::unique_ptr<TIdVardelContext> PicturePagesTest::AdminContext() {
    MakeDispatcher();
    auto context = std::make_unique<TIdVardelContext>();
    context->Database = db;
    // The context holds plain pointers to the fixture's objects, so it must not outlive the test.
    context->Properties = properties.get();
    context->IsAdministrator = context->CanView = context->CanOperate = context->CanConfigure = true;
    context->SessionSave = std::make_unique<TVardelSessionSave>(directSession, kRealm);
    TVardelSession* session = context->SessionSave->Lock();
    session->UserRight = 1;
    // Every call uses the same directSession, so the list is emptied first; a second context would
    // otherwise add the locations again.
    session->Locations.clear();
    // The trend chart takes its titles from this path: "Pump 3" becomes the title and "Plant A"
    // the subtitle.
    session->Locations.push_back(std::make_unique<TLocationRight>("Plant A\\Pump 3", "P", 101, 3, 2));
    session->Locations.push_back(std::make_unique<TLocationRight>("Other", "O", 102, 3, 2));
    context->SessionSave->Unlock();
    return context;
}

}  // namespace qorv::testing
