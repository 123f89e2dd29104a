// A log file that a logger leaves on a real FTP server ends as rows in the database: the
// collector core runs with the threads its settings ask for, and the file leaves the
// server only after it was saved for import.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "collector/core/collector_core.h"
#include "collector/core/collector_files.h"
#include "unattended/status_display.h"
#include "collector/transports/ftp/archiver.h"
#include "collector/transports/ftp/forwarder.h"
#include "collector/transports/ftp/ftp_collector.h"
#include "tests/collector/collector_database_fixture.h"
#include "tests/support/ftp_test_server.h"

using qorv::testing::FtpTestServer;

namespace {

// Takes its database from the test parameter; the instantiation at the end of the file supplies
// the values.
class FtpEndToEndTest : public qorv::testing::CollectorDatabaseTest {};

// The order of the steps matters: the server must be up before its port can go into the settings,
// and both the settings and the log file must be complete on disk before FormCreate starts the
// workers.
TEST_P(FtpEndToEndTest, LoggerFileOnTheServerIsFetchedStoredAndThenDeleted) {
    QTemporaryDir ftpRoot;
    FtpTestServer server(ftpRoot.path(), "logger", "l-pass");
    if (!server.Ready()) {
        GTEST_SKIP() << "no FTP test server (python3-pyftpdlib)";
    }
    QDir().mkpath(ftpRoot.path() + "/incoming");
    const QString remote = ftpRoot.path() + "/incoming/QORV_Pier_SN300_240115_103000.000.txt";
    {
        // The block ends the file's life here, which flushes and closes it, so the collector
        // cannot list a half-written file.
        QFile file(remote);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Channel A gets two values, at 10:30 and 10:40, which are the two measurements awaited
        // below.
        file.write("L;A;Air temperature;C\r\nD;240115103000.000;A;5\r\nD;240115104000.000;A;6\r\n");
    }
    const QString import = ProgramFolder() + "/import";
    QDir().mkpath(import + "/Fwd2Host");
    QFile ini(CollectorIniFileName());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // An interval of 1 keeps the wait for an unchanged size short, so that fetching, storing and
    // deleting fit into the 30 s limit. The arczip entry is what the ZipMode check looks for.
    ini.write(
        QStringLiteral("[SETTINGS]\nimportdir=%1\ntcp=0\narchive=1\narchivedir=%2\narczip=1\n"
                       "ftpinterval=1\nftplocation=127.0.0.1:%3/incoming\nftpuser=logger\nftppsw=l-pass\n"
                       "ftppassive=1\n")
            .arg(import, ProgramFolder() + "/archive")
            .arg(server.Port())
            .toUtf8());
    ini.close();

    TCollectorCore::Options options;
    options.Factories = DefaultCollectorWorkers();
    // Quit and Restart do nothing, so the core cannot end or restart the test process.
    options.Quit = [](int) {};
    options.Restart = [](const QString&) {};
    TCollectorCore core(std::move(options));
    core.FormCreate();
    // The casts prove that the factories made the real worker classes and not just some thread.
    EXPECT_NE(dynamic_cast<TFTPThread*>(core.Thread(TCollectorCore::FtpThread)), nullptr);
    EXPECT_NE(dynamic_cast<TFwd2HostThread*>(core.Thread(TCollectorCore::ForwardThread)), nullptr);
    auto* archiver = dynamic_cast<TArcThread*>(core.Thread(TCollectorCore::ArcThread));
    ASSERT_NE(archiver, nullptr);
    EXPECT_TRUE(archiver->ZipMode);

    // Both conditions are needed: the rows can be stored while the file still waits on the server
    // for the pass that finds it unchanged.
    EXPECT_TRUE(
        ServeUntil([&] { return StationMeasurements("SN300") == 2 && !QFile::exists(remote); }, 30000))
        << StationMeasurements("SN300") << " stored\n"
        << qPrintable(core.StatusDisplay().Lines().join('\n'));
    EXPECT_TRUE(core.ErrorDisplay().Lines().isEmpty()) << qPrintable(core.ErrorDisplay().Lines().join('\n'));
    EXPECT_TRUE(core.FormDestroy());
}

QORV_INSTANTIATE_DATABASE_TEST(FtpEndToEndTest);

}  // namespace
