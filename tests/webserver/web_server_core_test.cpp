// The program's start-up without its window: settings, HTTPS, status list and log,
// the collector's settings, the memory exit.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QProcess>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

#include "datastore/common/utilities.h"
#include "platform/ini_file.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/test_certificate.h"
#include "tests/support/test_database.h"
#include "webserver/core/database_pool.h"
#include "webserver/core/server_properties.h"
#include "unattended/main_thread_call.h"
#include "webserver/core/web_server_core.h"
#include "webserver/forms/main_form.h"

using namespace qorv::testing;

namespace {

// Asked anew for each core that has to listen, so that no test depends on a fixed port number
// being free on the machine.
int FreePort() {
    return FreeTcpPort();
}

// gtest builds a new fixture for each test, so every test starts with an empty folder and no ini
// file, log or recorded restart from the one before. The database comes from the base class.
class WebServerCoreTest : public DatabaseTest {
protected:
    // The memory probe is set through a free function and not through a core, so it outlives the
    // core it was meant for. Clearing it here also covers a test that an ASSERT ended early; a
    // made-up memory figure would otherwise reach the next test.
    void TearDown() override {
        SetMemoryProbe({});
        DatabaseTest::TearDown();
    }

    // Cores built one after another in the same test share the ini file, the log and the database.
    // Restart captures the fixture and only notes the command line, so no second program is
    // started and the core must not outlive the fixture.
    TWebServerCore::Options Options() {
        TWebServerCore::Options options;
        options.IniFile = folder.path() + "/web.ini";
        options.LogFile = folder.path() + "/web.log";
        options.WebDataFolder = folder.path() + "/webdata";
        options.ConnectionString = testDatabase->ConnectionString();
        options.Restart = [this](const QString& commandLine) { restarted << commandLine; };
        return options;
    }
    // The tests call this before they build the core that is to see the setting.
    void SetIni(const QString& key, const QString& value) {
        qorv::platform::TIniFile(folder.path() + "/web.ini").WriteString("SETTINGS", key, value);
    }
    // Opens the file anew on each call, so it shows what has been written up to then. A log that
    // cannot be opened reads as empty, which makes a contains() check fail with its own message.
    QString LogText() {
        QFile file(folder.path() + "/web.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir folder;
    // The command lines passed to Restart; empty means that no restart was asked for.
    QStringList restarted;
};

// Port 0 is a setting of its own and not a failure: the usual line is still written, and only
// ListeningPort() tells that no socket is open. Other tests here use it to get a core that needs
// no port.
TEST_P(WebServerCoreTest, PortZeroStartsWithoutListeningAndSaysSo) {
    SetIni("TCPPort", "0");
    TWebServerCore core(Options());
    core.FormCreate();
    EXPECT_EQ(core.ListeningPort(), 0);
    EXPECT_TRUE(core.StatusLines().value(0).endsWith(";WebServer started listening on TCP Port:0"))
        << core.StatusLines().join("\n").toStdString();
    EXPECT_TRUE(LogText().contains(", WebServer started listening on 0\n"));
    EXPECT_EQ(core.Pool()->SlotCount(), 1 + 8) << "no users table: only the own and the unreserved slots";
    core.FormDestroy();
    EXPECT_TRUE(restarted.isEmpty());
}

// HTTPS asked for but unusable (a file missing, a key that does not match): the port
// serves nothing rather than plain HTTP, and the status list and the log say why.
TEST_P(WebServerCoreTest, HttpsWithUnusableFilesServesNothingAndSaysSo) {
    const TTestCertificate certificate = MakeTestCertificate(folder.path());
    ASSERT_TRUE(QDir(folder.path()).mkpath("other"));
    // Made in a folder of its own so that both sets exist side by side: this key is valid in
    // itself but does not belong to the first set's certificate.
    const TTestCertificate other = MakeTestCertificate(folder.path() + "/other");
    // The first case has a matching key but no root file; the second has all three files, with the
    // key taken from the other set.
    const struct {
        QString keyFile;
        QString rootCertFile;
        const char* said;
    } cases[] = {
        {certificate.KeyFile, QString(), "HTTPS is switched on but a file is missing (RootCertFile"},
        {other.KeyFile, certificate.CaCertFile, "Cannot load the private key"},
    };
    for (const auto& c : cases) {
        const int port = FreePort();
        SetIni("TCPPort", QString::number(port));
        SetIni("SSL", "1");
        SetIni("CertFile", certificate.CertFile);
        SetIni("KeyFile", c.keyFile);
        SetIni("RootCertFile", c.rootCertFile);
        TWebServerCore core(Options());
        core.FormCreate();
        EXPECT_EQ(core.ListeningPort(), 0) << c.said;
        EXPECT_TRUE(core.StatusLines().join("\n").contains(c.said)) << core.StatusLines().join("\n").toStdString();
        EXPECT_TRUE(LogText().contains(c.said)) << c.said;
        EXPECT_FALSE(core.StatusLines().join("\n").contains("started listening")) << c.said;
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(1);
        // A result is false only when no response came at all. A fallback to plain HTTP would
        // answer, if only with an error status, and so fail the test.
        EXPECT_FALSE(client.Get("/index.htm")) << c.said;
        core.FormDestroy();
    }
}

// A port already taken: no "started listening", the reason in the log, and the
// program is told to end with an error. Also when the holder allows sharing the port
// (another instance of this server would): the port is never shared.
TEST_P(WebServerCoreTest, APortAlreadyTakenEndsWithAnError) {
    for (const bool holderShares : {false, true}) {
        const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(holder, 0);
        const int yes = 1;
        // Linux lets two sockets share a listening port only when both ask for it with
        // SO_REUSEPORT. With the holder willing, a server that asked too would bind without an
        // error, so this pass shows that it does not.
        if (holderShares) {
            ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            ::setsockopt(holder, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
        }
        // The port stays 0 here, so bind() lets the system choose a free one; getsockname() below
        // reads back which one it was, in network byte order.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(holder, 4), 0);
        socklen_t length = sizeof address;
        ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
        SetIni("TCPPort", QString::number(ntohs(address.sin_port)));
        TWebServerCore core(Options());
        core.FormCreate();
        EXPECT_EQ(core.ListeningPort(), 0) << holderShares;
        // ListeningPort() is 0 for a port setting of 0 as well; ListenFailed() is what tells the
        // two apart.
        EXPECT_TRUE(core.ListenFailed()) << holderShares;
        EXPECT_NE(core.ExitCode(), 0);
        EXPECT_FALSE(core.StatusLines().join("\n").contains("started listening")) << holderShares;
        EXPECT_TRUE(LogText().contains("Cannot listen")) << LogText().toStdString();
        core.FormDestroy();
        ::close(holder);
    }
}

TEST_P(WebServerCoreTest, HttpsWithItsThreeFilesCompletesAHandshake) {
    const TTestCertificate certificate = MakeTestCertificate(folder.path());
    const int port = FreePort();
    SetIni("TCPPort", QString::number(port));
    SetIni("IPAddress", "127.0.0.1");
    SetIni("SSL", "1");
    SetIni("CertFile", certificate.CertFile);
    SetIni("KeyFile", certificate.KeyFile);
    SetIni("RootCertFile", certificate.CaCertFile);
    // The quotes are there on purpose: the realm is sent inside a quoted string, which an inner
    // quote would end. The reply is therefore expected to carry Plant North without them.
    SetIni("Realm", "Plant \"North\"");
    TWebServerCore core(Options());
    core.FormCreate();
    ASSERT_EQ(core.ListeningPort(), port) << core.StatusLines().join("\n").toStdString();
    EXPECT_TRUE(core.Secure());
    EXPECT_TRUE(core.StatusLines().value(0).endsWith(";WebServer started listening on 127.0.0.1:" + QString::number(port)));

    // Connects by name because the certificate is checked against the host as well as against the
    // CA file, so a completed request proves both.
    httplib::SSLClient client("localhost", port);
    client.set_ca_cert_path(certificate.CaCertFile.toStdString().c_str());
    client.enable_server_certificate_verification(true);
    auto result = client.Get("/index.htm");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 401);
    EXPECT_NE(result->get_header_value("WWW-Authenticate").find("realm=\"Plant North\""), std::string::npos);
    // Two years in seconds: 730 * 86400 = 63072000.
    EXPECT_EQ(result->get_header_value("Strict-Transport-Security"), "max-age=63072000");
    // The light login page keeps a session (a challenge keeps none): its cookie is Secure.
    auto light = client.Get("/index_fb.htm");
    ASSERT_TRUE(light);
    EXPECT_NE(light->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);

    // A suite without forward secrecy (static RSA key exchange) gets no handshake.
    httplib::SSLClient weak("localhost", port);
    weak.set_ca_cert_path(certificate.CaCertFile.toStdString().c_str());
    // TLS 1.3 has to be ruled out first: its suites are not governed by the cipher list below, so
    // the handshake would succeed with one of them and the test would say nothing about
    // AES128-SHA.
    SSL_CTX_set_max_proto_version(weak.ssl_context(), TLS1_2_VERSION);
    // Asserted because an OpenSSL build without this suite would refuse it on the client's side,
    // and the failed request would then prove nothing about the server.
    ASSERT_EQ(SSL_CTX_set_cipher_list(weak.ssl_context(), "AES128-SHA"), 1);
    EXPECT_FALSE(weak.Get("/index.htm")) << "AES128-SHA accepted";

    httplib::Client plain("127.0.0.1", port);
    plain.set_read_timeout(2);
    auto refused = plain.Get("/index.htm");
    // Either no reply or some error reply will do; a 401 would mean that the login challenge was
    // reached without TLS.
    EXPECT_TRUE(!refused || refused->status != 401) << "no plain requests on the HTTPS port";
    core.FormDestroy();
}

TEST_P(WebServerCoreTest, TheStatusListIsCutBackTo257LinesEachTimeItPasses512) {
    SetIni("TCPPort", "0");
    TWebServerCore core(Options());
    for (int i = 1; i <= 600; ++i) core.InsertStatusLine(QString::number(i));
    EXPECT_EQ(core.StatusLines().size(), 257 + 87);
    EXPECT_EQ(core.StatusLines().first(), "600");
    // Request threads hand their lines over to the main thread.
    std::thread([&core] { core.ShowStatusLine("from a request"); }).join();
    // The join only makes sure that the line was handed over; it enters the list when the main
    // thread handles its events.
    QCoreApplication::processEvents();
    EXPECT_EQ(core.StatusLines().first(), "from a request");
}

// The window reloads its list when the list is cut; the main thread must go on serving
// the request threads' calls (the pictures) afterwards.
TEST_P(WebServerCoreTest, WithItsWindowTheMainThreadServesOnPast512StatusLines) {
    SetIni("TCPPort", "0");
    TWebServerCore core(Options());
    TServerMainForm form(core);
    std::thread requests([&core] {
        for (int i = 1; i <= 600; ++i) core.ShowStatusLine(QString::number(i));
    });
    // No events are handled before this join, so it returns only because ShowStatusLine() does not
    // wait for the main thread. All 600 lines are then worked off in the loop below.
    requests.join();
    QElapsedTimer clock;
    clock.start();
    while (core.StatusLines().value(0) != "600" && clock.elapsed() < 10000) QCoreApplication::processEvents();
    ASSERT_EQ(core.StatusLines().value(0), "600");
    bool drawn = false;
    // This call needs the main thread to run its function, so it comes from a second thread while
    // the loop below keeps handling events. The clock runs on from the first loop: 20000 ms is the
    // limit for both together.
    std::thread picture([&drawn] { SynchronizeWithMainThread([&drawn] { drawn = true; }); });
    while (!drawn && clock.elapsed() < 20000) QCoreApplication::processEvents();
    picture.join();
    EXPECT_TRUE(drawn);
    // The memo holds one text block per status line, so equal counts show that it followed the
    // cut.
    EXPECT_EQ(form.LogMemo->document()->blockCount(), core.StatusLines().size());
}

// Headless, the form's list lays out nothing: the lines stay in the server's list only.
TEST_P(WebServerCoreTest, HeadlessTheFormKeepsNoTextWhileTheStatusListKeepsItsLines) {
    SetIni("TCPPort", "0");
    TWebServerCore core(Options());
    TServerMainForm headless(core, TServerMainForm::TMode::Headless);
    // Both forms hang on the same core, so the same 20 lines tell the two modes apart.
    TServerMainForm windowed(core);
    std::thread([&core] {
        for (int i = 1; i <= 20; ++i) core.ShowStatusLine(QString::number(i));
    }).join();
    QElapsedTimer clock;
    clock.start();
    while (core.StatusLines().value(0) != "20" && clock.elapsed() < 10000) QCoreApplication::processEvents();
    // One more round for anything the last line may have left queued for the forms.
    QCoreApplication::processEvents();
    ASSERT_EQ(core.StatusLines().value(0), "20");
    EXPECT_TRUE(headless.LogMemo->document()->isEmpty());
    // An empty QTextDocument still has one block, so 1 and not 0 stands for no text.
    EXPECT_EQ(headless.LogMemo->document()->blockCount(), 1);
    EXPECT_GE(windowed.LogMemo->document()->blockCount(), 20) << "the windowed mode shows them as before";
    EXPECT_EQ(windowed.LogMemo->document()->firstBlock().text(), "20");
}

// The real program, headless, after 600 requests (a status line each): SIGTERM ends it.
TEST(WebServerProgram, AfterSixHundredRequestsSigtermEndsIt) {
    QTemporaryDir folder;
    const int port = FreePort();
    qorv::platform::TIniFile(folder.path() + "/qorvLumetraxWebServer.ini").WriteString("SETTINGS", "TCPPort", QString::number(port));
    QDir().mkpath(folder.path() + "/webdata");
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QORV_PROGRAM_DIR", folder.path());
    // Offscreen is also what makes PrepareUnattendedPlatform() return true, and the status lines
    // then go to standard output, where they are counted at the end.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.setProgram(QStringLiteral(QORV_WEB_SERVER_PROGRAM));
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1);
    client.set_read_timeout(5);
    QElapsedTimer clock;
    clock.start();
    while (!client.Get("/index.htm") && clock.elapsed() < 60000) QThread::msleep(50);
    int answered = 0;
    // Any response counts, a 401 included; only a request without one adds 0.
    for (int i = 0; i < 600; ++i) answered += client.Get("/index.htm") ? 1 : 0;
    EXPECT_EQ(answered, 600);
    program.terminate();
    const bool ended = program.waitForFinished(20000);
    // Keeps a program that ignored the signal from outliving the test; the failure is still
    // reported from the value taken before.
    if (!ended) program.kill();
    EXPECT_TRUE(ended) << "SIGTERM was not taken";
    // At least, not exactly: start-up and the first polling request may add lines of their own.
    EXPECT_GE(program.readAllStandardOutput().count('\n'), 600);
}

TEST_P(WebServerCoreTest, AboveTheMemoryLimitItQuitsWithCode1AndRestartsOnlyOutsideTheService) {
    SetIni("TCPPort", "0");
    for (const bool service : {false, true}) {
        SCOPED_TRACE(service);
        restarted.clear();
        TWebServerCore::Options options = Options();
        options.ServiceMode = service;
        TWebServerCore core(options);
        // No exit code used here is -1, so it stands for a signal that has not come.
        int quitCode = -1;
        QObject::connect(&core, &TWebServerCore::QuitRequested, [&quitCode](int code) { quitCode = code; });
        core.FormCreate();
        // Exactly 1 GiB, 1073741824 bytes, must not trigger the exit; the 1100 MiB further down
        // must. The timer's handler is called directly, so the test need not wait for it to fire.
        SetMemoryProbe([] { return std::uint64_t(1024) * 1024 * 1024; });
        core.MemTimerTimer();
        EXPECT_EQ(quitCode, -1) << "at the limit, not above";
        SetMemoryProbe([] { return std::uint64_t(1100) * 1024 * 1024; });
        core.MemTimerTimer();
        EXPECT_EQ(quitCode, 1);
        EXPECT_EQ(core.ExitCode(), 1);
        core.FormDestroy();
        // Looked at only after FormDestroy(). Under the service the wrapper restarts the program
        // itself, so a restart from here would start it twice.
        EXPECT_EQ(restarted.size(), service ? 0 : 1);
        SetMemoryProbe({});
    }
}

// gtest runs the TEST_P cases above only through an instantiation; the plain TEST cases do not
// need it.
QORV_INSTANTIATE_DATABASE_TEST(WebServerCoreTest);

TEST(ServerProperties, TheCollectorSettingsBesideTheProgramAreFoundInAnyCase) {
    QTemporaryDir folder;
    // Built before the ini file exists, so it shows the defaults. The file is looked for beside
    // the webdata folder, not in it.
    TServerProperties none(folder.path() + "/webdata");
    EXPECT_EQ(none.CollectorPort, 0);
    EXPECT_EQ(none.CollectorUser, "");
    QFile file(folder.path() + "/qorvDataCollector.ini");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[settings]\nTCP=-8037\ntcpuser=logger\ntcppsw=Secret\n");
    file.close();
    // The slash at the end is deliberate: the folder is expected back without it, and the ini file
    // must still be found beside it.
    TServerProperties found(folder.path() + "/webdata/");
    EXPECT_EQ(found.WebDataFolder, folder.path() + "/webdata");
    // The minus sign is kept as it was written.
    EXPECT_EQ(found.CollectorPort, -8037);
    EXPECT_EQ(found.CollectorUser, "logger");
    EXPECT_EQ(found.CollectorPassword, "Secret");
    found.MimeTypes.Add(".css=text/css");
    EXPECT_EQ(LookupContentType(&found, ".CSS"), "text/css");
    // An unknown suffix gives an empty type, not a default one.
    EXPECT_EQ(LookupContentType(&found, ".none"), "");
}

}  // namespace
