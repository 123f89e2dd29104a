// The real program on a database with stored measurements and a report due every minute
// to each kind of host: every period's report arrives, the schedules move on, and
// SIGTERM ends the program cleanly.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <httplib.h>

#include <csignal>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include "datastore/common/program_names.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "tests/reportscheduler/delivery_fixture.h"
#include "tests/support/ftp_test_server.h"
#include "tests/support/smtp_test_server.h"

namespace {

using qorv::testing::FtpTestServer;
using qorv::testing::SmtpTestServer;

class ProgramDelivery : public qorv::testing::SchedulerTest {
protected:
    // A failed ASSERT leaves the test body before terminate(), with the program still at work on
    // the database. It is killed here before the base class takes its own part down.
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
        SchedulerTest::TearDown();
    }
    QProcess program;
};

TEST_P(ProgramDelivery, EveryPeriodsReportReachesEveryKindOfHost) {
    // Three periods of one minute are due; each report holds its period's measurements.
    const TDateTime now = Now();
    // Whole minutes since day zero, three steps back, turned into days again. At 10:07:30 this
    // gives 10:04, so the periods from 10:04, 10:05 and 10:06 have all ended.
    const TDateTime start = (std::floor(now * 1440) - 3) / 1440;
    for (int minute = 0; minute < 3; ++minute) {
        // One second into each period, clear of rounding at its edges; the values are 10, 11 and
        // 12.
        AddMeasurement(7, 10 + minute, start + minute * kMinute + 1.0 / 86400);
    }
    // Writes "v", the value and ";" for each row, so a period's report is "v10;" and reports
    // appended to one file stay readable in order.
    const char* xsl =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\" media-type=\"text/plain\"/><xsl:template match=\"/\">"
        "<xsl:for-each select=\"report/datasets/dataset/row\">v<xsl:value-of select=\"MEASUREDVALUE\"/>;"
        "</xsl:for-each></xsl:template></xsl:stylesheet>";

    QTemporaryDir work;
    QDir().mkpath(work.filePath("folder"));
    FtpTestServer ftp(work.filePath("ftp"), "reports", "pw");
    FtpTestServer ftps(work.filePath("ftps"), "reports", "pw", {.Tls = true, .Throttle = 0});
    SmtpTestServer smtp(work.filePath("maildir"), {});
    ASSERT_TRUE(ftp.Ready() && ftps.Ready() && smtp.Ready());

    httplib::Server http;
    std::mutex postsMutex;
    std::vector<std::string> posts;
    // The handler runs on the server's threads, hence the lock around posts.
    http.Post(".*", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(postsMutex);
        posts.push_back(request.body);
        response.status = 200;
    });
    const int httpPort = http.bind_to_any_port("127.0.0.1");
    std::thread httpThread([&] { http.listen_after_bind(); });
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost));
    QByteArray tcpBytes;

    struct Host {
        int type;
        QString address;
        QString code;
        int mode;
    };
    // The folder and FTP hosts get three reports under the same file name, so they append. The
    // other kinds take each report as a mail, post or connection of its own and need no file mode.
    const Host hosts[] = {
        {htFolder, work.filePath("folder"), "", kFileNameAppend},
        {htFtpPassive, QStringLiteral("127.0.0.1:%1").arg(ftp.Port()), "reports", kFileNameAppend},
        {htFtpsPassive, QStringLiteral("127.0.0.1:%1").arg(ftps.Port()), "reports", kFileNameAppend},
        {htSmtp, QStringLiteral("127.0.0.1:%1").arg(smtp.Port()), "", 0},
        {htHttp, QStringLiteral("127.0.0.1:%1").arg(httpPort), "", 0},
        {htTcp, QStringLiteral("127.0.0.1:%1").arg(tcp.serverPort()), "", 0},
    };
    int id = 0;
    for (const Host& host : hosts) {
        ++id;
        AddHost(id, host.type, host.address, "scheduler@example.org", host.code, host.code.isEmpty() ? "" : "pw");
        // Host and report share one id. Only the first period's end is entered as the schedule
        // time; the program has to work through the other two periods by itself.
        AddReport(id, id, start, start + kMinute);
        // The prefix 'r', an empty date format and the trail '.txt' give the name r.txt for each
        // period.
        SetReport(id, QStringLiteral("REPORTFILE=:xsl, FILENAMEMODE=%1, FILENAMEPREFIX='r', FILENAMETRAIL='.txt'")
                          .arg(host.mode),
                  {{"xsl", QByteArray(xsl)}});
        AddQuery(id, 1, "V",
                 "SELECT MEASUREDVALUE FROM MEASUREMENTS WHERE TIMEOFMEASUREMENT >= :startOfPeriod AND "
                 "TIMEOFMEASUREMENT < :endOfPeriod");
    }

    InitRegistryAndServiceNames();
    // The program is a process of its own, so its settings must reach it from outside: the data
    // source through the registry, the rest through the INI file, both written before it starts.
    qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(RegistryRootKey, true));
    ASSERT_TRUE(registry.WriteString("DataSource", testDatabase->ConnectionString()));
    const QString programFolder = qorv::platform::ProgramFolder();
    QDir().mkpath(programFolder);
    QFile ini(programFolder + "/qorvLumetraxReport.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[SETTINGS]\nCheckTime=1\nLogActivity=1\nTlsCaFile=" + FtpTestServer::CaFile() + "\n").toUtf8());
    ini.close();
    // The kernel sends the program SIGTERM when its parent dies, so a crashed test leaves no
    // program running.
    program.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    program.start(QStringLiteral(QORV_REPORT_PROGRAM), {"/RUNASSERVICE"});
    ASSERT_TRUE(program.waitForStarted(10000));

    // The TCP peer is served here while waiting: one connection per report.
    const auto moved = [&] {
        // The schedule time starts at start + 1 minute and gains a minute per period, so three
        // reports bring it to start + 4 minutes. It must also have passed the present time, or
        // another period is still due. The 1e-6 days, about 0.09 s, absorb rounding.
        for (int report = 1; report <= id; ++report) {
            if (ReportTime(report, "SCHEDULETIME") < std::max(start + 4 * kMinute - 1e-6, Now())) {
                return false;
            }
        }
        return true;
    };
    QDeadlineTimer deadline(60000);
    bool allMoved = false;
    // The condition also stores the result in allMoved, which is checked after the program has
    // ended. Between two checks one TCP connection is served or 50 ms pass.
    while (!deadline.hasExpired() && !(allMoved = moved())) {
        if (tcp.waitForNewConnection(50)) {
            QTcpSocket* socket = tcp.nextPendingConnection();
            QDeadlineTimer read(5000);
            // Reads until the program closes the connection, at most 5 s. The readAll after the
            // loop collects what came in together with the close.
            while (!read.hasExpired() && socket->state() == QAbstractSocket::ConnectedState) {
                socket->waitForReadyRead(50);
                tcpBytes += socket->readAll();
            }
            tcpBytes += socket->readAll();
            delete socket;
        }
    }
    // On Unix terminate() sends SIGTERM, and the program has to answer it with a normal exit and
    // code 0.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000));
    http.stop();
    httpThread.join();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    ASSERT_TRUE(allMoved) << program.readAllStandardOutput().toStdString();

    // A minute that began meanwhile adds an empty period.
    const QByteArray all = "v10;v11;v12;";
    // A file that cannot be opened reads as "<missing>", which sets it apart from an empty one in
    // the failure message.
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    EXPECT_EQ(read(work.filePath("folder/r.txt")), all);
    EXPECT_EQ(read(work.filePath("ftp/r.txt")), all);
    EXPECT_EQ(read(work.filePath("ftps/r.txt")), all);
    // An extra empty period adds a mail and a post but no text. Mails and posts are therefore
    // counted with "at least", while the files and the TCP bytes must match exactly.
    EXPECT_GE(smtp.Mails().size(), 3);
    ASSERT_GE(posts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(posts.begin(), posts.begin() + 3),
              (std::vector<std::string>{"v10;", "v11;", "v12;"}));
    EXPECT_EQ(tcpBytes, all);
    // Six reports over three periods each make at least 18 rows.
    EXPECT_GE(qorv::testing::Scalar(db, "SELECT COUNT(*) FROM ACTIVITYLOG WHERE ACTIVITYTYPE=2").toInt(), 3 * id);
}

QORV_INSTANTIATE_DATABASE_TEST(ProgramDelivery);

}  // namespace
