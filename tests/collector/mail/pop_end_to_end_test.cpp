// Mails in a real POP3 mailbox end as stored values: the collector runs headless with
// its e-mail collector, disk and store threads on a real database, and each mail is
// deleted from the server only once its data are on disk.
#include <gtest/gtest.h>

#include "collector/core/collector_core.h"
#include "collector/core/collector_files.h"
#include "unattended/status_display.h"
#include "tests/collector/collector_database_fixture.h"
#include "tests/collector/mail/mail_fixture.h"

namespace {

using qorv::testing::Mail;

// Delivers two mails to a POP3 server, one with its table in the body and one with a data file
// attached, and runs the whole collector until both have become measurements. The settings reach
// the core through its ini file, so that file and the import folder are prepared before the core
// is created. The fixture holds the Berlin zone while the core and its threads run.
class PopEndToEndTest : public qorv::testing::CollectorDatabaseTest {
protected:
    qorv::testing::BerlinTimeZone zone_;
};

TEST_P(PopEndToEndTest, MailedLoggerDataEndAsMeasurements) {
    qorv::testing::Pop3TestServer server("logger", "secret");
    ASSERT_TRUE(server.Ready()) << server.Output().toStdString();
    server.Deliver(
        Mail("Zelvo-045 (PIER1)", "Time;Level\r\n;m\r\n24/07/15 10:00:00;1.25\r\n24/07/15 11:00:00;1.5\r\n"));
    server.Deliver(Mail("Logger files", "x",
                        {{"QORV_Quay_SN300_240715_093000.000.txt",
                          "L;A;Air temperature;C\r\nD;240715103000.000;A;5\r\nD;240715104000.000;A;6\r\n"}}));

    QFile ini(CollectorIniFileName());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[SETTINGS]\nimportdir=%1/import\npophost=127.0.0.1:%2\npopuser=logger\n"
                             "poppsw=secret\npopshared=0\npopinterval=1\narchive=0\nftpinterval=1\n")
                  .arg(ProgramFolder())
                  .arg(server.PlainPort())
                  .toUtf8());
    ini.close();
    QDir().mkpath(ProgramFolder() + "/import");

    // Declared after the server, so the core is destroyed first and its threads never outlive the
    // mailbox they poll.
    TCollectorCore core(HeadlessOptions());
    core.FormCreate();
    ASSERT_NE(core.Thread(TCollectorCore::PopThread), nullptr);

    // Runs repeatedly while waiting. The empty mailbox is part of the condition because stored
    // values alone would not show that the mails were deleted.
    const auto done = [&] {
        return StationMeasurements("PIER1") == 2 && StationMeasurements("SN300") == 2 &&
               server.Messages().isEmpty();
    };
    EXPECT_TRUE(ServeUntil(done, 60000))
        << StationMeasurements("PIER1") << " " << StationMeasurements("SN300") << " "
        << server.Messages().size() << "\n"
        << qPrintable(core.StatusDisplay().Lines().join('\n')) << "\n"
        << qPrintable(core.ErrorDisplay().Lines().join('\n'));
    // Only the second row of the PIER1 mail holds 1.5, so a count of 1 shows that the value
    // arrived unchanged and was not stored twice.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE MEASUREDVALUE=1.5"), 1);
    EXPECT_TRUE(core.FormDestroy());
}

QORV_INSTANTIATE_DATABASE_TEST(PopEndToEndTest);

}  // namespace
