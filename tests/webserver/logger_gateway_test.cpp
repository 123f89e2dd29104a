// The logger HTTP gateway against the collector's real TCP server: the upload lines and
// what the collector stores, the X-Command answers, refusals, the files of the
// datacollector folder (served once, posted, never reached by anonymous or traversing
// requests), and the byte stream with its challenge and a waiting terminal.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "datastore/common/utilities.h"
#include "tests/support/scripted_logger.h"
#include "tests/webserver/collector_relay_fixture.h"
#include "webserver/gateway/gateway_files.h"
#include "webserver/gateway/logger_identity.h"
#include "webserver/gateway/upload_line.h"

using namespace qorv::testing;

namespace {

// Splits into module QORV, version 1.23B045 and comment GPRS; the heads, file names and firmware
// comparisons below depend on these parts.
const char* const kAgent = "QORV/V1.23B045 (GPRS)";
// Three heading lines and one data row. It is the default body of Upload, and the stored file is
// compared with it byte for byte.
const std::string kRecords = "Date;Time;Level\r\nDD.MM.YYYY;hh:nn:ss;m\r\nDate;Time;LVL\r\n15.01.2024;10:30:00;5\r\n";

// The marker keeps a missing file apart from an empty one, so a comparison with expected content
// fails with a clear text.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The server deletes a served file after sending it, so the client can hold the answer while the
// file still exists. Polls every 5 ms for at most 60 seconds and returns the state found at the
// end.
bool WaitUntilGone(const QString& path) {
    QElapsedTimer clock;
    clock.start();
    while (QFile::exists(path) && clock.elapsed() < 60000) QThread::msleep(5);
    return !QFile::exists(path);
}

// Keeps who the logger says it is apart from its login. Logger gives the identifying headers
// alone, WithLogin adds the collector's credentials, and Upload sends a POST with both. A request
// with plain Logger headers therefore succeeds just where an earlier upload or challenge on the
// same browser has logged it in.
class LoggerGatewayTest : public CollectorRelayTest {
protected:
    static httplib::Headers Logger(const std::string& serialNumber = "1234", const std::string& agent = kAgent) {
        return {{"User-Agent", agent}, {"X-DeviceSN", serialNumber}};
    }
    static httplib::Headers WithLogin(httplib::Headers headers, const std::string& password = kCollectorPassword) {
        headers.insert(httplib::make_basic_authentication_header(kCollectorUser, password));
        return headers;
    }
    // The right password is added here, so tests of other credentials call Send themselves.
    httplib::Result Upload(Browser& logger, const std::string& path, httplib::Headers headers,
                           const std::string& contentType = "text/csv", const std::string& body = kRecords) {
        return logger.Send("POST", path, body, WithLogin(std::move(headers)), contentType);
    }
};

// Identity, heads and command texts need no collector.

TEST(LoggerGatewayLinesTest, HeadsFromTheUserAgentOrTheFileName) {
    // A file name is split at its underscores, and from five fields on the last three are serial
    // number, date and time. In DATA_North_Well_1234_240115_103000 the fields between the first
    // and these make the name North_Well. Such a head has no version, and its serial number
    // replaces the logger's, as 77 does for 1234. Date and time are cut to six digits: 2401151
    // becomes 240115.
    const struct {
        const char* path;
        const char* head;
    } cases[] = {
        {"\\upload", "MODULE=QORV&V=1.23B045&SN=1234"},
        {"\\qorv\\DATA_North_Well_1234_240115_103000.csv",
         "MODULE=QORV&SN=1234&NAME=\"North_Well\"&TS=\"240115_103000\""},
        {"\\a_b_c_d.csv", "MODULE=QORV&V=1.23B045&SN=1234"},  // four fields only
        {"\\DATA_Pier_77_2401151_1030009.csv", "MODULE=QORV&SN=77&NAME=\"Pier\"&TS=\"240115_103000\""},
    };
    for (const auto& c : cases) {
        TLoggerIdentity logger;
        SplitUserAgent(kAgent, logger);
        logger.SerialNumber = "1234";
        EXPECT_EQ(UploadHead(c.path, logger), c.head) << c.path;
    }
    TLoggerIdentity named;
    // Blanks around the text and inside the brackets are dropped, and so is the V before the
    // version. A hyphen stays part of the module.
    SplitUserAgent("  ZELVO-040/V2.0B7 ( Radio )", named);
    EXPECT_EQ(named.Module, "ZELVO-040");
    EXPECT_EQ(named.Version, "2.0B7");
    EXPECT_EQ(named.Comment, "Radio");
    // The number goes into the login line as CMD, so a CSV upload is announced with CMD=5.
    EXPECT_EQ(UploadCommand("text/csv"), 5);
    EXPECT_EQ(UploadCommand("application/json"), 6);
    EXPECT_EQ(UploadCommand("image/jpeg"), 4);
    EXPECT_EQ(UploadCommand("text/plain"), 1);
}

TEST(LoggerGatewayLinesTest, FirmwareIsNewerByNumberThenBuild) {
    // With equal numbers the build decides, 46 over 45. In the next case 1.23 is below 1.24, so
    // build 46 does not count against build 1. Equal versions are not newer, and a version without
    // a build can be compared too.
    EXPECT_TRUE(FirmwareIsNewer("1.23B046", "1.23B045"));
    EXPECT_FALSE(FirmwareIsNewer("1.23B046", "1.24B001"));
    EXPECT_FALSE(FirmwareIsNewer("1.23B045", "1.23B045"));
    EXPECT_TRUE(FirmwareIsNewer("2.00B001", "1.99B999"));
    EXPECT_TRUE(FirmwareIsNewer("1.5", "1.4"));
}

TEST(LoggerGatewayLinesTest, CommandTextAfterAPlainAcknowledgement) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const TGatewayFiles files(root.path());
    // Creates the folders on the way and replaces an existing file. A failed ASSERT here leaves
    // the lambda, not the test.
    const auto write = [&](const QString& relative, const QByteArray& content) {
        const QString path = root.path() + "/datacollector/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    const auto exists = [&](const QString& relative) { return QFile::exists(root.path() + "/datacollector/" + relative); };
    TLoggerIdentity logger;
    SplitUserAgent(kAgent, logger);
    logger.SerialNumber = "1234";

    // Additions of the collector decide, whatever the files say.
    write("tlr/QORV_1234.tlr", "RUN");
    // The collector's own addition is passed on as the command, and one such as SN=5 gives an
    // empty command. The TLR file must survive these calls, because it is deleted once it has been
    // used.
    EXPECT_EQ(UploadCommandText("ACK+NXT", logger, files), "NXT");
    EXPECT_EQ(UploadCommandText("ACK+TLR", logger, files), "TLR");
    EXPECT_EQ(UploadCommandText("ACK+SN=5", logger, files), "");
    EXPECT_TRUE(exists("tlr/QORV_1234.tlr"));

    // No configuration on file: the logger is asked for it, even after a TLR file was used up.
    EXPECT_EQ(UploadCommandText("ACK", logger, files), "POST=\"QORV_1234.cfg\"");
    EXPECT_FALSE(exists("tlr/QORV_1234.tlr"));

    // From here on a configuration is on file, so the request to post one no longer replaces the
    // TLR text.
    write("configs/QORV_1234.cfg", "cfg");
    // The length 11 is given because the text contains a zero byte: 6 characters, the zero and 4
    // more. The command ends at the zero, which leaves STATUS.
    write("tlr/QORV_1234.tlr", QByteArray("STATUS\0junk", 11));
    EXPECT_EQ(UploadCommandText("ACK", logger, files), "STATUS");
    write("update/QORV_1234.cfg", "new");
    EXPECT_EQ(UploadCommandText("ACK", logger, files), "GET=\"QORV_1234.cfg\"");
    // Nothing fetches the update in this test, and while it waits it is announced ahead of
    // firmware. It is removed by hand so that the next step can answer.
    QFile::remove(root.path() + "/datacollector/update/QORV_1234.cfg");

    // The version is read from the file name: 1.23B046 is newer than the logger's 1.23B045, so the
    // file is offered and kept for the download.
    write("upgrade/1234/GPRSLoggerFWV1.23B046.bin", "fw");
    EXPECT_EQ(UploadCommandText("ACK", logger, files), "GET=\"GPRSLoggerFWV1.23B046.bin\"");
    EXPECT_TRUE(exists("upgrade/1234/GPRSLoggerFWV1.23B046.bin"));
    // Now the logger is ahead of the file, so nothing is offered and the outdated firmware is
    // deleted.
    logger.Version = "1.24B001";
    EXPECT_EQ(UploadCommandText("ACK", logger, files), "");
    EXPECT_FALSE(exists("upgrade/1234/GPRSLoggerFWV1.23B046.bin"));

    // A serial number that names no file: no file step at all.
    write("tlr/QORV_x.tlr", "RUN");
    // No configuration is on file for this number either, so an ordinary serial number would be
    // asked to post one. The empty answer shows that this step is skipped as well.
    logger.SerialNumber = "..\\x";
    EXPECT_EQ(UploadCommandText("ACK", logger, files), "");
}

TEST_P(LoggerGatewayTest, AnUploadBecomesTheLoginLineAndAFileOfTheCollector) {
    Browser logger = NewBrowser();
    auto result = Upload(logger, "/upload", Logger());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    // The gateway folder holds no configuration for this logger, so the acknowledged upload is
    // answered with a request for one.
    EXPECT_EQ(result->get_header_value("X-Command"), "POST=\"QORV_1234.cfg\"");

    const QStringList files = ImportFiles();
    ASSERT_EQ(files.size(), 1) << files.join(',').toStdString();
    // The head carries no station name, so the file gets QORV-1234 in its place. What follows the
    // serial number is not fixed by the request, so just the start and the ending are compared.
    EXPECT_TRUE(files[0].startsWith("QORV_QORV-1234_1234_") && files[0].endsWith(".csv")) << files[0].toStdString();
    EXPECT_EQ(ReadAll(loggerSettings.ImportDirectory + "/" + files[0]), QByteArray::fromStdString(kRecords));

    // The collector's log shows the line the gateway sent: the agent without its blank, SIZE as
    // the byte count of the body (78 here) and the password as asterisks.
    const QString log = StatusLines().join('\n');
    EXPECT_TRUE(log.contains(QStringLiteral(";0;logger;127.0.0.1;")) && log.contains("QORV/V1.23B045(GPRS);")) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("MODULE=QORV&V=1.23B045&SN=1234&CMD=5&SIZE=%1&USR=\"logger\"&PSW=***&")
                                 .arg(kRecords.size())))
        << log.toStdString();
    EXPECT_FALSE(log.contains("\"pw\"")) << log.toStdString();
}

TEST_P(LoggerGatewayTest, FileNameHeadsNameTheStationAndTimeStamp) {
    // The header says serial number 999 in both cases, but the files are named after 1234 and 77
    // from the path. The time stamp also comes from the path, so the whole file name can be
    // compared.
    const struct {
        const char* path;
        const char* file;
    } cases[] = {{"/qorv/DATA_North_Well_1234_240115_103000.csv", "QORV_North_Well_1234_240115_103000.csv"},
                 {"/x_Pier_77_240116_110000.csv", "QORV_Pier_77_240116_110000.csv"}};
    for (const auto& c : cases) {
        Browser logger = NewBrowser();
        auto result = Upload(logger, c.path, Logger("999"));
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, 200) << c.path;
        EXPECT_EQ(result->get_header_value("X-Command"), "") << c.path;
        EXPECT_TRUE(ImportFiles().contains(c.file)) << ImportFiles().join(',').toStdString();
    }
}

TEST_P(LoggerGatewayTest, NextFileAnswerAndTheSecondUploadOnTheSameLink) {
    WriteGatewayFile("update/QORV_1234.cfg", "cfg");
    Browser logger = NewBrowser();
    httplib::Headers more = Logger();
    // CNT=2 announces a second upload. The collector answers the first with NXT, which is passed
    // on before any look at the files, so the waiting update is not mentioned yet.
    more.emplace("X-Params", "CNT=2");
    auto first = Upload(logger, "/upload", more);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("X-Command"), "NXT");
    auto second = Upload(logger, "/upload", Logger(), "text/plain", "L;B;Wind;m/s\r\nD;240115103000.000;B;2\r\n");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    // There is no stored configuration either, yet the answer is GET and not POST: a waiting
    // update comes before the request for a configuration.
    EXPECT_EQ(second->get_header_value("X-Command"), "GET=\"QORV_1234.cfg\"");
    EXPECT_EQ(ImportFiles().size(), 2) << ImportFiles().join(',').toStdString();
    // The collector ends the conversation after that plain acknowledgement: the next
    // upload, right after it, goes on a new link.
    auto third = Upload(logger, "/upload", Logger());
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 200);
    EXPECT_EQ(ImportFiles().size(), 3) << ImportFiles().join(',').toStdString();
}

TEST_P(LoggerGatewayTest, RefusedCredentialsGetTheBasicChallengeAndStoreNothing) {
    Browser logger = NewBrowser();
    auto result = logger.Send("POST", "/upload", kRecords, WithLogin(Logger(), "wrong"), "text/csv");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
    // Uploads are challenged with Basic, while the byte stream further down uses a Digest header
    // with a nonce.
    EXPECT_EQ(result->get_header_value("WWW-Authenticate"), "Basic realm=\"datacollector\"");
    EXPECT_EQ(result->body, "Unauthorized!");
    EXPECT_TRUE(ImportFiles().isEmpty());
}

TEST_P(LoggerGatewayTest, FilesOnlyForALoggedInLoggerAndOnlyInsideTheirFolder) {
    WriteGatewayFile("update/QORV_1234.cfg", "update");
    WriteGatewayFile("upgrade/1234/GPRSLoggerFWV1.23B046.bin", "firmware");
    // Lies directly in the datacollector folder, one level above update. With serial number
    // x/../../victim the path update/QORV_x/../../victim.cfg would end exactly here.
    WriteGatewayFile("victim.cfg", "keep");
    // Makes QORV_x a real folder, so that the path with the two steps up could be resolved by the
    // file system.
    WriteGatewayFile("update/QORV_x/placeholder", "");
    Browser logger = NewBrowser();

    // Anonymous: challenged, nothing read, written or deleted.
    const struct {
        const char* method;
        const char* path;
        const char* contentType;
    } anonymous[] = {{"GET", "/QORV_1234.cfg", ""},
                     {"GET", "/GPRSLoggerFWV1.23B046.bin", ""},
                     {"POST", "/QORV_1234.cfg", "application/octet-stream"},
                     {"POST", "/command", "text/x.tlr"}};
    for (const auto& c : anonymous) {
        auto result = logger.Send(c.method, c.path, "body", Logger(), c.contentType);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, 401) << c.method << " " << c.path;
        EXPECT_EQ(result->get_header_value("WWW-Authenticate"), "Basic realm=\"datacollector\"");
    }
    // A served file is deleted, so the untouched contents show that the refused requests did not
    // count as downloads.
    EXPECT_EQ(ReadAll(GatewayPath("update/QORV_1234.cfg")), "update");
    EXPECT_EQ(ReadAll(GatewayPath("upgrade/1234/GPRSLoggerFWV1.23B046.bin")), "firmware");
    EXPECT_FALSE(QFile::exists(GatewayPath("configs/QORV_1234.cfg")));
    EXPECT_FALSE(QFile::exists(GatewayPath("tlr/QORV_1234.tlr")));

    // This acknowledged upload logs the logger in; the requests after it use the same browser and
    // send no credentials.
    auto upload = Upload(logger, "/upload", Logger());
    ASSERT_TRUE(upload);
    ASSERT_EQ(upload->status, 200);
    EXPECT_EQ(upload->get_header_value("X-Command"), "GET=\"QORV_1234.cfg\"");

    // Serial numbers that would leave the folder name no file.
    for (const char* serialNumber : {"x/../../victim", "..\\victim", "x:y"}) {
        auto result = logger.Send("GET", "/QORV_1234.cfg", "", Logger(serialNumber), "");
        ASSERT_TRUE(result) << serialNumber;
        // Answered like a missing file with 404, not with the 401 that a well-formed serial number
        // of another logger gets in the next test.
        EXPECT_EQ(result->status, 404) << serialNumber;
        EXPECT_EQ(result->body, "Config file not available!") << serialNumber;
    }
    EXPECT_EQ(ReadAll(GatewayPath("victim.cfg")), "keep");

    // Served once: the file goes after it went out.
    const struct {
        const char* path;
        const char* body;
        const char* file;
    } served[] = {{"/QORV_1234.cfg", "update", "update/QORV_1234.cfg"},
                  {"/GPRSLoggerFWV1.23B046.bin", "firmware", "upgrade/1234/GPRSLoggerFWV1.23B046.bin"}};
    for (const auto& c : served) {
        auto result = logger.Send("GET", c.path, "", Logger(), "");
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, 200) << c.path;
        EXPECT_EQ(result->body, c.body);
        EXPECT_EQ(result->get_header_value_count("Content-Type"), 1u) << c.path;
        // Waiting for the deletion first makes the second request certain to meet a missing file;
        // otherwise it could overtake the clean-up and be served again.
        EXPECT_TRUE(WaitUntilGone(GatewayPath(c.file))) << c.file;
        auto again = logger.Send("GET", c.path, "", Logger(), "");
        ASSERT_TRUE(again) << c.path;
        EXPECT_EQ(again->status, 404) << c.path;
    }

    auto posted = logger.Send("POST", "/QORV_1234.cfg", "posted", Logger(), "application/octet-stream");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 200);
    // A posted configuration is stored under configs, apart from the updates waiting under update.
    EXPECT_EQ(ReadAll(GatewayPath("configs/QORV_1234.cfg")), "posted");
    auto tlr = logger.Send("POST", "/command", "STATUS", Logger(), "text/x.tlr");
    ASSERT_TRUE(tlr);
    EXPECT_EQ(tlr->status, 200);
    // The path /command names no file, so the name is made from the logger's module and serial
    // number.
    EXPECT_EQ(ReadAll(GatewayPath("tlr/QORV_1234.tlr")), "STATUS");
}

// An upload acknowledged for one serial number opens no other logger's files, and a
// user of the web, whom the collector also takes for uploads, opens none at all.
TEST_P(LoggerGatewayTest, FilesOnlyForTheLoggerTheCollectorAcknowledged) {
    WriteGatewayFile("update/QORV_9999.cfg", "pending for 9999");
    WriteGatewayFile("upgrade/9999/GPRSLoggerFWV1.23B046.bin", "firmware of 9999");
    WriteGatewayFile("update/QORV_1234.cfg", "pending for 1234");
    Browser logger = NewBrowser();
    auto upload = Upload(logger, "/upload", Logger("1234"));
    ASSERT_TRUE(upload);
    ASSERT_EQ(upload->status, 200);

    const struct {
        const char* method;
        const char* path;
        const char* serialNumber;
        const char* contentType;
    } others[] = {{"GET", "/QORV_9999.cfg", "9999", ""},
                  {"GET", "/GPRSLoggerFWV1.23B046.bin", "9999", ""},
                  {"POST", "/QORV_5555.cfg", "5555", "application/octet-stream"},
                  {"POST", "/command", "5555", "text/x.tlr"}};
    // The browser is logged in for 1234, but the header now names another logger. Reading and
    // writing are both refused with 401, and the checks below show that nothing was served,
    // deleted or created.
    for (const auto& c : others) {
        auto result = logger.Send(c.method, c.path, "SERVER=evil.example:8037", Logger(c.serialNumber), c.contentType);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, 401) << c.method << " " << c.path;
    }
    EXPECT_EQ(ReadAll(GatewayPath("update/QORV_9999.cfg")), "pending for 9999");
    EXPECT_EQ(ReadAll(GatewayPath("upgrade/9999/GPRSLoggerFWV1.23B046.bin")), "firmware of 9999");
    EXPECT_FALSE(QFile::exists(GatewayPath("configs/QORV_5555.cfg")));
    EXPECT_FALSE(QFile::exists(GatewayPath("tlr/QORV_5555.tlr")));

    // The acknowledged logger's own files, within their size bounds.
    auto own = logger.Send("GET", "/QORV_1234.cfg", "", Logger("1234"), "");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
    EXPECT_EQ(own->body, "pending for 1234");
    // 65 * 1024 bytes is over the bound for a TLR file. The 413 comes although the logger is
    // logged in, and no partial file may remain.
    auto tooLarge = logger.Send("POST", "/command", std::string(65 * 1024, 'x'), Logger("1234"), "text/x.tlr");
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->status, 413);
    EXPECT_FALSE(QFile::exists(GatewayPath("tlr/QORV_1234.tlr")));

    // A web user's credentials: the collector stores the upload, no file is reached.
    stations.WithLinks([](TStationLinks& links) {
        // Gives the collector a user whose name and password it accepts for uploads. The list
        // takes ownership of the link.
        auto user = std::make_unique<TStationLink>(QString());
        user->User = "SMITH";
        user->Password = "Sm1th";
        links.push_back(std::move(user));
    });
    Browser viewer = NewBrowser();
    httplib::Headers smith = Logger("9999");
    smith.insert(httplib::make_basic_authentication_header("SMITH", "Sm1th"));
    auto stored = viewer.Send("POST", "/upload", kRecords, smith, "text/csv");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200);
    // An update for 9999 is waiting, and a logger with the collector's own login would be told to
    // GET it. For a web user the answer stays empty, and the download after it is refused.
    EXPECT_EQ(stored->get_header_value("X-Command"), "") << "no file step, not even the update's name";
    auto fetched = viewer.Send("GET", "/QORV_9999.cfg", "", Logger("9999"), "");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->status, 401);
    EXPECT_EQ(ReadAll(GatewayPath("update/QORV_9999.cfg")), "pending for 9999");
}

TEST_P(LoggerGatewayTest, ByteStreamAnswersTheChallengeThenRelaysToAWaitingTerminal) {
    // The station is added before the terminal asks for serial number 1234.
    AddStation("1234");
    ScriptedLogger terminal;
    // The terminal talks to the collector directly over TCP, while the logger comes through the
    // web server. It has to be waiting before the logger calls, so both replies are read first.
    ASSERT_TRUE(terminal.Connect(collector.Port()));
    ASSERT_TRUE(terminal.ReadChallenge());
    terminal.Send("MODULE=T&SN=1234&USR=logger&PSW=pw&CMD=2\r\n");
    ASSERT_EQ(terminal.ReadUntil("\r\n"), "ACK+TLA\r\n");
    // Waiting for the call once the first notice has come.
    ASSERT_TRUE(terminal.ReadUntil("\r\n").contains("LINK_EXPECTED_IN"));

    Browser logger = NewBrowser();
    auto challenged = logger.Send("GET", "/stream", "", Logger(), "");
    ASSERT_TRUE(challenged);
    EXPECT_EQ(challenged->status, 401);
    // The whole header must match; the captured part is the challenge in hexadecimal.
    const QRegularExpressionMatch nonce =
        QRegularExpression("^Digest realm=\"dc\", nonce=\"([0-9A-F]+)\", algorithm=\"CHAP\"$")
            .match(QString::fromStdString(challenged->get_header_value("WWW-Authenticate")));
    ASSERT_TRUE(nonce.hasMatch()) << challenged->get_header_value("WWW-Authenticate");
    // The proof is computed from the challenge as a number, while the answer returns the nonce as
    // the text received.
    const quint32 challenge = HexToInt(nonce.captured(1));

    httplib::Headers digest = Logger();
    digest.emplace("Authorization", QStringLiteral("Digest username=\"logger\", realm=\"dc\", nonce=\"%1\", uri=\"/stream\", "
                                                   "response=\"%2\"")
                                        .arg(nonce.captured(1), ScriptedLogger::Md5Proof(kCollectorPassword, challenge).toUpper())
                                        .toStdString());
    auto linked = logger.Send("GET", "/stream", "", digest, "");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->status, 200);
    EXPECT_EQ(linked->get_header_value("X-Command"), "TLR");
    // Further waiting notices may have arrived in the meantime, so just the end of the text is
    // compared: the acknowledgement, a form feed and the link notice.
    EXPECT_TRUE(terminal.ReadUntil("LINK_ESTABLISHED: SN=1234\r\n").endsWith("ACK+TLE\r\n\fLINK_ESTABLISHED: SN=1234\r\n"));

    // Logged in: later requests carry the stream without credentials.
    auto sent = logger.Send("POST", "/stream", "from the logger", Logger(), "application/octet-stream");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200);
    EXPECT_EQ(terminal.ReadUntil("logger"), "from the logger");
    terminal.Send("from the terminal");
    // Whatever the terminal sends reaches the logger in the body of some response, so the bodies
    // received so far are kept and the polls add to them.
    std::string received = linked->body + sent->body;
    QElapsedTimer clock;
    clock.start();
    // One poll may bring nothing or a part of the text, so requests are repeated until the whole
    // text is there or 5 seconds have passed.
    while (received.find("from the terminal") == std::string::npos && clock.elapsed() < 5000) {
        auto poll = logger.Send("GET", "/stream", "", Logger(), "");
        ASSERT_TRUE(poll);
        ASSERT_EQ(poll->status, 200);
        received += poll->body;
    }
    // Carriage returns: the rest of the challenge line, and the collector's when it linked.
    EXPECT_EQ(QString::fromStdString(received).remove('\r'), "from the terminal");
}

QORV_INSTANTIATE_DATABASE_TEST(LoggerGatewayTest);

}  // namespace
