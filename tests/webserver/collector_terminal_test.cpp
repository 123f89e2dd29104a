// The browser terminal against the collector's real TCP server: the link per session,
// hexadecimal both ways to a logger's call, "+++", the collector's refusals reaching the
// browser, the location's serial number, and no link without the configure right.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QStandardPaths>

#include "tests/support/scripted_logger.h"
#include "tests/webserver/collector_relay_fixture.h"
#include "tests/webserver/headless_browser.h"
#include "webserver/relay/collector_lines.h"
#include "webserver/relay/terminal_page.h"

using namespace qorv::testing;

namespace {

class CollectorTerminalTest : public CollectorRelayTest {
protected:
    // One terminal.xml exchange: the typed bytes out, the received bytes back.
    QByteArray Terminal(Browser& browser, int locationId, const QByteArray& typed = {}) {
        auto result = browser.Post("/terminal.xml",
                                   "locid=" + std::to_string(locationId) + "&data=" + typed.toHex().toStdString() +
                                       "&token=" + browser.formToken,
                                   {{"Origin", "http://127.0.0.1:" + std::to_string(port)}});
        if (!result || result->status != 200) return "<no reply>";
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/xml; charset=utf-8");
        const std::string& body = result->body;
        const std::string head = "<?xml version=\"1.0\"?>\r\n<terminal>";
        EXPECT_EQ(body.rfind(head, 0), 0u) << body;
        const std::size_t end = body.rfind("</terminal>");
        if (end == std::string::npos || end < head.size()) return "<bad reply>";
        return QByteArray::fromHex(QByteArray::fromStdString(body.substr(head.size(), end - head.size())));
    }
    // Polls (empty data) until what arrived contains `expected`; everything that came.
    QByteArray TerminalUntil(Browser& browser, int locationId, const QByteArray& expected, int timeoutMs = 60000) {
        QByteArray received;
        QElapsedTimer clock;
        clock.start();
        while (!received.contains(expected) && clock.elapsed() < timeoutMs) received += Terminal(browser, locationId);
        return received;
    }
};

TEST(TerminalHexTest, PairsFromTheStartAndAnOddLastCharacterIgnored) {
    const struct {
        const char* text;
        QByteArray bytes;
    } cases[] = {{"41", "A"}, {"414", "A"}, {"4", ""}, {"", ""}, {"2B2B2B", "+++"}, {"0d0A", "\r\n"}, {"zz41", QByteArray("\0A", 2)}};
    for (const auto& c : cases) EXPECT_EQ(DecodeHexPairs(c.text), c.bytes) << c.text;
}

TEST(CollectorLinesTest, ValuesCannotEndTheLineAndPasswordsAreHiddenInTheLog) {
    EXPECT_EQ(TerminalLine("1234", "logger", "pw"), "CMD=2&SN=\"1234\"&USR=\"logger\"&PSW=\"pw\"\r\n");
    EXPECT_EQ(ByteStreamLine("12\r\n34", "u\r", QStringLiteral("p") + QChar(0) + QStringLiteral("w")),
              "SN=1234&CMD=3&USR=\"u\"&PSW=\"pw\"\r\n");
    EXPECT_EQ(HidePasswords("MODULE=A&USR=\"u\"&PSW=\"secret\"&X=1"), "MODULE=A&USR=\"u\"&PSW=***&X=1");
    EXPECT_EQ(HidePasswords("PSW=plain&psw=\"two\""), "PSW=***&psw=***");
}

TEST_P(CollectorTerminalTest, RelaysHexToTheLoggersCallBothWaysUntilPlusPlusPlus) {
    AddLocation(101, "PIER", "1234");
    AddStation("1234");
    Browser browser = NewBrowser();
    ASSERT_TRUE(browser.LogIn("ADMINISTRATOR", kAdminPassword));

    // The first request links: the collector's challenge, then its answer to the terminal line.
    const QByteArray first = TerminalUntil(browser, 101, "LINK_EXPECTED_IN");
    EXPECT_TRUE(first.startsWith("CHL=")) << first.toStdString();
    EXPECT_TRUE(first.contains("ACK+TLA\r\n\fLINK_EXPECTED_IN: ")) << first.toStdString();

    ScriptedLogger logger;
    ASSERT_TRUE(logger.Connect(collector.Port()));
    ASSERT_TRUE(logger.ReadChallenge());
    logger.Send("MODULE=QORV&NAME=Pier&SN=1234&USR=logger&PSW=pw&INT=600&SIZE=2\r\nok");
    EXPECT_EQ(logger.ReadUntil("\r\n"), "ACK+TLR\r\n");
    EXPECT_TRUE(TerminalUntil(browser, 101, "LINK_ESTABLISHED: SN=1234\r\n").contains("ACK+TLE\r\n"));
    EXPECT_EQ(logger.ReadCount(1), "\r");

    Terminal(browser, 101, "dir\r");
    EXPECT_EQ(logger.ReadUntil("dir\r"), "dir\r");
    logger.Send(QByteArray("listing\0\xFF", 9));
    EXPECT_TRUE(TerminalUntil(browser, 101, QByteArray("listing\0\xFF", 9)).endsWith(QByteArray("listing\0\xFF", 9)));

    EXPECT_TRUE(Terminal(browser, 101, "+++").endsWith("ERROR: NOT CONNECTED\r\n"));
    bool closed = false;
    logger.ReadToEnd(8000, &closed);
    EXPECT_TRUE(closed) << "the collector ends the logger's side once the terminal has gone";
}

TEST_P(CollectorTerminalTest, LinksToTheHighestSerialNumberOfTheCodeAndShowsTheCollectorsRefusal) {
    AddLocation(101, "PIER", "100");
    AddLocation(102, "PIER", "200");
    Browser browser = NewBrowser();
    ASSERT_TRUE(browser.LogIn("ADMINISTRATOR", kAdminPassword));
    // No station has called: the collector refuses, the browser sees it, and the closed
    // link then reads as not connected.
    const QByteArray received = TerminalUntil(browser, 101, "ERROR: NOT CONNECTED\r\n");
    EXPECT_TRUE(received.contains("ERROR: Station unknown, SN=200\r\n")) << received.toStdString();
    EXPECT_FALSE(received.contains("SN=100")) << received.toStdString();
}

TEST_P(CollectorTerminalTest, NoLinkWithoutTheConfigureRightOrASerialNumber) {
    // A listener of our own in the collector's place sees whether anything connects.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    properties->CollectorPort = ntohs(address.sin_port);

    AddLocation(101, "PIER", "1234");
    AddLocation(103, "NODAQ", "");
    AddUser(5, "VIEWER", "V1ew", 2);
    AddUser(6, "OPERATOR", "0per", 2);
    db->Execute("INSERT INTO LOCATIONUSERS (LOCID, USERID, ACCESSRIGHT) VALUES (101, 5, 1)");
    db->Execute("INSERT INTO LOCATIONUSERS (LOCID, USERID, ACCESSRIGHT) VALUES (101, 6, 4)");
    const struct {
        const char* user;
        const char* password;
        int location;
    } cases[] = {{"OPERATOR", "0per", 101}, {"VIEWER", "V1ew", 101}, {"ADMINISTRATOR", kAdminPassword, 103}};
    for (const auto& c : cases) {
        Browser browser = NewBrowser();
        ASSERT_TRUE(browser.LogIn(c.user, c.password)) << c.user;
        EXPECT_EQ(Terminal(browser, c.location), "ERROR: NOT CONNECTED\r\n") << c.user;
        pollfd waiting{listener, POLLIN, 0};
        EXPECT_EQ(::poll(&waiting, 1, 200), 0) << c.user << " made a connection";
    }
    // Bytes for a logger go only in a post of the terminal page: not by a GET (a link or
    // an image elsewhere), nor by a post without the session's form token.
    Browser admin = NewBrowser();
    ASSERT_TRUE(admin.LogIn("ADMINISTRATOR", kAdminPassword));
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(admin.Get("/terminal.xml?locid=101&data=41&token=" + admin.formToken, {{"Origin", origin}})->status, 403);
    EXPECT_EQ(admin.Post("/terminal.xml", "locid=101&data=41", {{"Origin", origin}})->status, 403);
    pollfd waiting{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 200), 0) << "a request without the form's post made a connection";
    ::close(listener);
}

TEST_P(CollectorTerminalTest, TheTerminalPageShowsWhatTheCollectorSentUntilTheLinkEnds) {
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
    if (IsPostgreSQL()) GTEST_SKIP() << "the browser's view does not depend on the database";
    ASSERT_TRUE(CopyShippedWebData(webRoot.path()));
    AddLocation(101, "PIER", "1234");
    {
        // The page and its script as a browser needs them, not as downloads.
        std::lock_guard<std::mutex> lock(properties->MimeLock);
        for (const char* type : {".htm=text/html", ".js=text/javascript", ".css=text/css"}) properties->MimeTypes.Add(type);
    }
    // No station has called: the collector refuses and closes, and the page stops polling.
    const QString page = DumpDom(chromium,
                                 QStringLiteral("http://127.0.0.1:%1/terminal.htm?locid=101&user=ADMINISTRATOR&password=%2")
                                     .arg(port)
                                     .arg(kAdminPassword),
                                 8000);
    EXPECT_TRUE(page.contains("ERROR: Station unknown, SN=1234")) << page.toStdString();
    EXPECT_TRUE(page.contains("ERROR: NOT CONNECTED")) << page.toStdString();
    EXPECT_TRUE(page.contains("<span id=\"state\">not connected</span>")) << page.toStdString();
}

QORV_INSTANTIATE_DATABASE_TEST(CollectorTerminalTest);

}  // namespace
