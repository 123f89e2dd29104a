// An HTTP logger uploads through the web server to the whole data collector (TCP
// server, disk and store threads) and its values end as rows in the database.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "collector/core/collector_core.h"
#include "unattended/status_display.h"
#include "datastore/common/program_names.h"
#include "datastore/schema/database_check.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "tests/collector/collector_database_fixture.h"
#include "tests/support/scripted_logger.h"
#include "tests/webserver/web_fixture.h"
#include "webserver/pages/web_pages.h"

using namespace qorv::testing;

namespace {

// The collector tests' headless collector and their way of serving the main thread.
struct Collector : CollectorDatabaseTest {
    using CollectorDatabaseTest::HeadlessOptions;
    using CollectorDatabaseTest::ServeUntil;
};

// Joins the two programs through shared settings: the collector finds the test database in the
// registry and its port and login in the ini file, while the web server gets the same port and
// login through its properties. SetUp must write both before the test creates the collector.
class LoggerGatewayEndToEndTest : public WebServerTest {
protected:
    void SetUp() override {
        WebServerTest::SetUp();
        ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
        const QString folder = qorv::platform::ProgramFolder();
        // Starts from an empty program folder, so import files left by an earlier run cannot be
        // taken for this upload.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(RegistryRootKey, true));
        ASSERT_TRUE(registry.WriteString("DataSource", testDatabase->ConnectionString()));
        collectorPort = FreeTcpPort();
        QFile ini(folder + "/" + CollectorProgramName() + ".ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[SETTINGS]\nimportdir=%1/import\ntcp=%2\ntcpuser=logger\ntcppsw=pw\narchive=0\n"
                                 "ftpinterval=1\n")
                      .arg(folder)
                      .arg(collectorPort)
                      .toUtf8());
    }

    // Counts the measurements whose tag belongs to the location with this serial number as its
    // DAQCODE. The result is 0 until the store has created that chain. COUNT(*) gives one row even
    // then, so the field can be read without a check for an empty result.
    int StationMeasurements(const QString& serialNumber) {
        TADOQuery* query = NewQuery(db, true);
        query->SetSQL(QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS, TAGS, LOCATIONS WHERE "
                                     "MEASUREMENTS.TAGID=TAGS.TAGID AND TAGS.LOCID=LOCATIONS.LOCID AND DAQCODE='%1'")
                          .arg(serialNumber));
        query->Open();
        const int count = query->Fields(0)->AsInteger();
        FreeQuery(db, query);
        return count;
    }

    quint16 collectorPort = 0;
};

TEST_P(LoggerGatewayEndToEndTest, AnHttpLoggersCsvUploadIsStored) {
    TCollectorCore core(Collector::HeadlessOptions());
    core.FormCreate();
    // The upload is relayed to this port, so the test goes on once the collector is listening
    // there.
    ASSERT_TRUE(TcpServerListens(core, collectorPort));

    properties = std::make_unique<TServerProperties>(webRoot.path());
    properties->CollectorPort = collectorPort;
    properties->CollectorUser = "logger";
    properties->CollectorPassword = "pw";
    MakeDispatcher();
    RegisterWebPages(*dispatcher);
    StartServer();

    Browser logger = NewBrowser();
    httplib::Headers headers{{"User-Agent", "QORV/V1.23B045 (GPRS)"}, {"X-DeviceSN", "1234"}};
    headers.insert(httplib::make_basic_authentication_header("logger", "pw"));
    // Three heading lines are followed by two data rows with one value each, at 10:30 and 10:40,
    // which makes the two measurements awaited below.
    auto result = logger.Send("POST", "/upload",
                              "Date;Time;Level\r\nDD.MM.YYYY;hh:nn:ss;m\r\nDate;Time;LVL\r\n"
                              "15.01.2024;10:30:00;5\r\n15.01.2024;10:40:00;6\r\n",
                              headers, "text/csv");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);

    // Status 200 comes before the rows are known to be in the database, so the count is repeated
    // while the main thread is served for the collector. On a timeout the collector's messages and
    // the import folder show how far the upload got.
    EXPECT_TRUE(Collector::ServeUntil([&] { return StationMeasurements("1234") == 2; }, 60000))
        << StationMeasurements("1234") << "\n"
        << qPrintable(core.ErrorDisplay().Lines().join('\n')) << "\n"
        << qPrintable(core.StatusDisplay().Lines().join('\n')) << "\n"
        << qPrintable(QDir(qorv::platform::ProgramFolder() + "/import").entryList().join(' '));
    // The web server stops first, while the collector it relays to is still running.
    StopServer();
    EXPECT_TRUE(core.FormDestroy());
}

QORV_INSTANTIATE_DATABASE_TEST(LoggerGatewayEndToEndTest);

}  // namespace
