/*
 * Exercises the station table: the text form of a single link, the matching of logger calls and
 * waiting terminals to table entries, and the stations file. A call goes through
 * UpdateStationLink, which finds or creates the entry, plans the next call and passes pending work
 * to the connection. Terminals take hold of the same entry through TerminalWaitStep and give it
 * back with ReleaseTerminalSide. Saving empties the table, so tests that look at saved stations
 * load them into a fresh one. Tests keep raw pointers to entries, which are usable only as long as
 * the table holds them.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>

#include "collector/core/collector_settings.h"
#include "collector/core/station_table.h"
#include "datastore/common/password_scrambling.h"
#include "tests/collector/collector_fixture.h"

namespace {

// Times here count in days, so an hour is 1/24 and a second 1/86400.
constexpr double kHour = 1.0 / 24;

// Returns a pointer to a link the table still owns, or null if none matches; do not use it after
// SaveStationsFile, which empties the table. The comparison is case-sensitive, the last match
// wins, and an empty serial finds an entry that has only a user.
TStationLink* Only(TStationTable& table, const QString& serial) {
    TStationLink* found = nullptr;
    table.WithLinks([&](TStationLinks& links) {
        for (auto& link : links) {
            if (link->SerialNumber == serial) {
                found = link.get();
            }
        }
    });
    return found;
}

class StationTable : public qorv::testing::CollectorTest {
protected:
    // Only a path: nothing is created here, which the test for a missing file depends on.
    QString file() const { return InProgramFolder("stations.lst"); }
};

}  // namespace

TEST(StationLink, LineWithOnlyASerialNumber) {
    const TStationLink link(QStringLiteral("  4711  "));
    EXPECT_EQ(link.SerialNumber, "4711");
    EXPECT_EQ(link.StationName, "4711");
    // Without a next-call field the station is expected one day from now; the tolerance of one
    // second covers the time between the two clock readings.
    EXPECT_NEAR(link.NextCall, Now() + 1, 1.0 / 86400);
    EXPECT_EQ(link.User, "");
    EXPECT_DOUBLE_EQ(link.LastCall, 1.0);
    EXPECT_EQ(link.ForwardMode, 1);
    EXPECT_EQ(link.LoggerSocket, nullptr);
}

TEST(StationLink, SevenFieldsReadAndWrittenAgain) {
    TStationLink link;
    link.SerialNumber = "12345678";
    link.NextCall = 45123.5;
    link.User = "logger";
    // Blank, ";" and quote are the characters that split or end a field, so this password and the
    // station name below would break a line written without care.
    link.Password = "pa ss;\"word\" 1";
    link.StationName = "Hill; top";
    link.RootLocation = 105;
    link.TunnelRequest = "port=22&key=abc";
    const QString line = link.ToText();
    EXPECT_TRUE(line.startsWith("\"12345678\";45123.500000;\"logger\";\"")) << line.toStdString();

    const TStationLink back(line);
    EXPECT_EQ(back.SerialNumber, link.SerialNumber);
    EXPECT_DOUBLE_EQ(back.NextCall, link.NextCall);
    EXPECT_EQ(back.User, link.User);
    EXPECT_EQ(back.Password, link.Password);
    EXPECT_EQ(back.StationName, link.StationName);
    EXPECT_EQ(back.RootLocation, 105);
    EXPECT_EQ(back.TunnelRequest, link.TunnelRequest);
    // Writing a link that was itself read from text must not scramble the password a second time.
    EXPECT_EQ(TStationLink(back.ToText()).Password, link.Password);
    EXPECT_NE(line.indexOf(ScramblePassword(QString()).left(1)), -1);  // stored scrambled
    EXPECT_FALSE(line.contains("pa ss"));
}

TEST(StationLink, EveryScrambledPasswordStaysInsideItsField) {
    // With the key 5, the blank at index 4 scrambles into a quote and the "5" after it
    // into ";".
    for (int i = 0; i < 300; ++i) {
        TStationLink link;
        link.SerialNumber = "1";
        link.StationName = "Hill";
        link.RootLocation = 3;
        link.Password = QStringLiteral("abcd 5 \u00e9") + QString::number(i);
        // A quote or ";" left bare in the scrambled text would end the field early and shift the
        // ones behind it. Name and root location are therefore checked along with the password.
        const TStationLink back(link.ToText());
        ASSERT_EQ(back.Password, link.Password) << link.ToText().toStdString();
        ASSERT_EQ(back.StationName, "Hill");
        ASSERT_EQ(back.RootLocation, 3);
    }
}

TEST(StationLink, PlainPasswordInTheFileIsReadAsItIs) {
    // Text that is not in scrambled form is taken literally, so a password typed into the file by
    // hand works. The fields missing at the end get their defaults, with the serial number as the
    // name.
    const TStationLink link(QStringLiteral("\"9\";45000;\"u\";\"plain\""));
    EXPECT_EQ(link.Password, "plain");
    EXPECT_EQ(link.StationName, "9");
    EXPECT_EQ(link.TunnelRequest, "");
}

TEST_F(StationTable, UpdateStationLinkRecordsCallsAndIntervals) {
    // UpdateStationLink reports through its last two arguments: the entry it found or created and
    // the key of a waiting terminal. Its return value is that terminal's socket, null here because
    // nobody waits.
    TStationTable table;
    TStationConnection connection;
    TStationLink* entry = nullptr;
    QString key;
    // First call in this run: interval 0 gives a next call of now.
    EXPECT_EQ(table.UpdateStationLink(connection, "SN1", "One", 0, "u", "p", 0, &entry, key), nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_NEAR(entry->NextCall, Now(), 1.0 / 86400);
    EXPECT_EQ(entry->StationName, "One");

    // Three hours later with interval 0: the interval becomes the time since the last call.
    entry->LastCall = Now() - 3 * kHour;
    // The lower-case serial has to reach the same entry, which the count of 1 at the end confirms.
    // LastCall was set back by 3/24 = 0.125 days, so the next call is due 0.125 days from now.
    table.UpdateStationLink(connection, "sn1", "One", 0, "u", "p", 12, &entry, key);
    EXPECT_NEAR(entry->NextCall - Now(), 3 * kHour, 2.0 / 86400);
    EXPECT_EQ(entry->RootLocation, 12);
    table.UpdateStationLink(connection, "SN1", "One", 600, "u", "p", 0, &entry, key);
    // A given interval counts in seconds and takes precedence over the measured time: 600 / 86400
    // is about 0.0069 days.
    EXPECT_NEAR(entry->NextCall - Now(), 600.0 / 86400, 1.0 / 86400);
    EXPECT_EQ(entry->RootLocation, 12);  // kept when no id is given
    EXPECT_EQ(table.Count(), 1);
}

TEST_F(StationTable, PendingWorkIsHandedOutOnce) {
    TStationTable table;
    TStationConnection connection;
    TStationLink* entry = nullptr;
    QString key;
    table.UpdateStationLink(connection, "SN1", "One", 60, "u", "p", 0, &entry, key);
    // Work is left on the entry between calls; the station's next connection has to pick it up.
    entry->PendingFile = "x_SN1.cfg";
    entry->TransferAttempts = 2;
    entry->LimitChanges.push_back({"T1", std::make_unique<TSyncRecord>()});
    table.SetTunnelRequest("sn1", "tunnel=1");

    // A fresh connection object, so whatever it holds afterwards came from the table.
    TStationConnection next;
    table.UpdateStationLink(next, "SN1", "One", 60, "u", "p", 0, &entry, key);
    EXPECT_TRUE(next.HasLimitChanges);
    EXPECT_EQ(next.PendingFile, "x_SN1.cfg");
    EXPECT_EQ(next.TransferAttempts, 2);
    EXPECT_EQ(next.TunnelRequest, "tunnel=1");

    // While the entry is Busy, another connection for the same station must come away with no
    // limit changes, file or tunnel request.
    entry->Busy = true;
    TStationConnection busy;
    table.UpdateStationLink(busy, "SN1", "One", 60, "u", "p", 0, &entry, key);
    EXPECT_FALSE(busy.HasLimitChanges);
    EXPECT_EQ(busy.PendingFile, "");
    EXPECT_EQ(busy.TunnelRequest, "");
}

TEST_F(StationTable, FindStationByNameOrSerialNumberUnlessLongOverdue) {
    TStationTable table;
    // This adds an entry with a user but no serial number, the one an empty search text could hit
    // by mistake.
    table.AddTcp2FtpEntries({TTcp2FtpEntry{"user", "ftp://h", 2, "user", ""}});
    table.WithLinks([](TStationLinks& links) {
        links.push_back(std::make_unique<TStationLink>("\"SN1\";" + QString::number(Now() + 1, 'f', 6) +
                                                       ";\"\";\"\";\"Hill\""));
        links.push_back(std::make_unique<TStationLink>("\"OLD\";" + QString::number(Now() - 40, 'f', 6)));
    });
    QString text = "hill";
    ASSERT_NE(table.FindStation(text), nullptr);
    // The argument is also an output: a match by name, in any case, is replaced by the station's
    // serial number.
    EXPECT_EQ(text, "SN1");
    // This station is 40 days overdue, so it must not be found although its serial number matches.
    text = "old";
    EXPECT_EQ(table.FindStation(text), nullptr);
    text = "";
    EXPECT_EQ(table.FindStation(text), nullptr);  // user entries are no stations
}

TEST_F(StationTable, TerminalLinkStates) {
    // A real socket pair is needed because the test later observes the shutdown on the logger's
    // descriptor. The logger's handle takes over sockets[0], so the end of the test closes only
    // sockets[1].
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    TStationTable table;
    TStationConnection logger;
    logger.Socket = std::make_shared<TSocketHandle>(sockets[0]);
    TStationConnection terminal;
    terminal.Socket = std::make_shared<TSocketHandle>(-1);
    terminal.UsesAes = true;
    terminal.AesKey = "tk";
    TStationConnection other;
    // Both terminals carry descriptor -1, yet one waits while the other is told Busy. The table
    // therefore has to tell them apart by handle, not by number.
    other.Socket = std::make_shared<TSocketHandle>(-1);
    TStationLink* entry = nullptr;
    QString key;
    table.UpdateStationLink(logger, "SN1", "One", 3600, "u", "p", 0, &entry, key);

    // The first step on a free entry claims it for this terminal. The logger called with an
    // interval of 3600 seconds, hence 1/24 day to the next call.
    TTerminalWait wait = table.TerminalWaitStep(terminal, entry);
    EXPECT_EQ(wait.State, TTerminalLinkState::Waiting);
    EXPECT_NEAR(wait.DaysToCall, 1.0 / 24, 2.0 / 86400);
    EXPECT_EQ(table.TerminalWaitStep(other, entry).State, TTerminalLinkState::Busy);

    // The logger calls while the terminal waits: it is linked.
    EXPECT_EQ(table.UpdateStationLink(logger, "SN1", "One", 3600, "u", "p", 0, &entry, key), terminal.Socket);
    // The logger's side receives the waiting terminal's AES key together with its socket.
    EXPECT_EQ(key, "tk");
    wait = table.TerminalWaitStep(terminal, entry);
    EXPECT_EQ(wait.State, TTerminalLinkState::Linked);
    EXPECT_EQ(wait.LoggerSocket, logger.Socket);

    // The terminal leaves: the logger's side is shut down and the entry is free again.
    table.ReleaseTerminalSide(terminal, entry);
    EXPECT_EQ(entry->TerminalSocket, nullptr);
    EXPECT_EQ(entry->LoggerSocket, nullptr);
    char byte;
    // A result of 0 means end of stream, while a closed descriptor would give -1. MSG_DONTWAIT
    // makes a socket that is still open fail at once instead of hanging the test.
    EXPECT_EQ(::recv(sockets[0], &byte, 1, MSG_DONTWAIT), 0);  // shut down, not closed
    // The terminal that was refused before can now claim the entry.
    EXPECT_EQ(table.TerminalWaitStep(other, entry).State, TTerminalLinkState::Waiting);

    // A handle whose conversation has closed its socket shuts nothing down later, even
    // when the system hands the same number to a new connection.
    TSocketRef closed = logger.Socket;
    closed->Close();
    // The system hands out the lowest free number, so the new pair usually gets the one just
    // closed.
    int reused[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, reused), 0);
    ShutDownSocket(closed);
    // If the new socket had been shut down, this send would fail; MSG_NOSIGNAL makes that an
    // ordinary error instead of a signal that ends the test program.
    ASSERT_EQ(::send(reused[1], "x", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(::recv(reused[0], &byte, 1, 0), 1) << "a stranger's socket was shut down";
    ::close(reused[0]);
    ::close(reused[1]);
    ::close(sockets[1]);
}

TEST_F(StationTable, SaveDropsOverdueStationsAndTcp2FtpEntriesAndLoadRestoresTheRest) {
    TStationTable table;
    table.AddTcp2FtpEntries({TTcp2FtpEntry{"fwd", "ftp://h", 3, "fu", "fp"}});
    table.WithLinks([](TStationLinks& links) {
        auto recent = std::make_unique<TStationLink>("SN1");
        recent->User = "u1";
        recent->Password = "p1";
        // Thirty days overdue is still kept, while 31.01 days below is dropped.
        recent->NextCall = Now() - 30;
        links.push_back(std::move(recent));
        auto stale = std::make_unique<TStationLink>("SN2");
        stale->NextCall = Now() - 31.01;
        links.push_back(std::move(stale));
        // A login without a serial number is saved as well and is found again under an empty
        // serial.
        auto login = std::make_unique<TStationLink>();
        login->User = "dbuser";
        login->NextCall = Now() + 1;
        links.push_back(std::move(login));
        links.push_back(std::make_unique<TStationLink>("SN3"));  // no user: gets the INI's
    });
    ASSERT_TRUE(table.SaveStationsFile(file()));
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(QFile(file()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    const QByteArray saved = ReadFile(file());
    // Five entries went in; SN2 and the TCP2FTP user are left out, which leaves SN1, the login and
    // SN3.
    EXPECT_EQ(saved.count('\n'), 3);
    EXPECT_FALSE(saved.contains("SN2"));
    EXPECT_FALSE(saved.contains("fwd"));

    TStationTable reloaded;
    EXPECT_EQ(reloaded.LoadStationsFile(file(), "tcpuser", "tcppsw"), 3);
    TStationLink* sn1 = Only(reloaded, "SN1");
    ASSERT_NE(sn1, nullptr);
    EXPECT_EQ(sn1->User, "u1");
    EXPECT_EQ(sn1->Password, "p1");
    // The user and password passed to the load fill in only where the file has no user; SN1 and
    // dbuser keep their own.
    EXPECT_EQ(Only(reloaded, "SN3")->User, "tcpuser");
    EXPECT_EQ(Only(reloaded, "SN3")->Password, "tcppsw");
    EXPECT_EQ(Only(reloaded, "")->User, "dbuser");

    // Saved again unchanged, the file is the same.
    const QByteArray before = ReadFile(file());
    // This save empties the table as well, so sn1 must not be used from here on.
    ASSERT_TRUE(reloaded.SaveStationsFile(file()));
    TStationTable third;
    third.LoadStationsFile(file(), "x", "y");
    EXPECT_EQ(third.Count(), 3);
    EXPECT_EQ(ReadFile(file()).count('\n'), before.count('\n'));
}

TEST_F(StationTable, MissingStationsFileLoadsNothing) {
    TStationTable table;
    // A missing file is not an error: the load reports 0 stations.
    EXPECT_EQ(table.LoadStationsFile(file(), "u", "p"), 0);
    EXPECT_EQ(table.Count(), 0);
}

TEST_F(StationTable, AnOlderInstallationsOneBytePasswordsAreReadAndWrittenBackUnchanged) {
    // Passwords "Pw4" (key 7) and "Grün" (key 4) scrambled one byte per character, a
    // station name in the same form, and a line of this installation (UTF-8).
    const QByteArray nextCall = QByteArray::number(std::floor(Now()) + 1, 'f', 6);
    // The next call is a whole day number, at most one day ahead: it is not overdue, and it prints
    // as the same six decimals after being read, which the byte comparison below needs.
    const QByteArray legacy4444 = "\"4444\";" + nextCall + ";\"carl\";\"\x9bX~:'\";\"Legacy\";0;\"\"\n";
    // The byte fc is "ü" in Latin-1 and cannot occur in UTF-8. As the line after it is UTF-8, the
    // form has to be recognised for each line, not for the file.
    const QByteArray legacy4445 = "\"4445\";" + nextCall + ";\"carl\";\"\x9bLv\xffp$\";\"Gr\xfcnwald\";3;\"\"\n";
    // ToBytes scrambles the password itself and adds no line end, so the newline is appended here.
    const QByteArray current =
        TStationLink(QStringLiteral("\"4446\";%1;\"dora\";\"x\"").arg(QString::fromLatin1(nextCall))).ToBytes() +
        '\n';
    const QByteArray original = legacy4444 + legacy4445 + current;
    WriteFile(file(), original);

    TStationTable table;
    ASSERT_EQ(table.LoadStationsFile(file(), "tcpuser", "tcppsw"), 3);
    EXPECT_EQ(Only(table, "4444")->Password, "Pw4");
    EXPECT_EQ(Only(table, "4445")->Password, QStringLiteral("Gr\u00fcn"));
    EXPECT_EQ(Only(table, "4445")->StationName, QStringLiteral("Gr\u00fcnwald"));
    EXPECT_EQ(Only(table, "4446")->Password, "x");
    ASSERT_TRUE(table.SaveStationsFile(file()));
    // Equal bytes are possible only if an unchanged password keeps its stored scrambled text,
    // since scrambling it again may give a different one.
    EXPECT_EQ(ReadFile(file()), original);

    // A new password is scrambled afresh; its line stays in the form it was read in.
    TStationTable again;
    ASSERT_EQ(again.LoadStationsFile(file(), "tcpuser", "tcppsw"), 3);
    Only(again, "4444")->Password = "Neu-5";
    ASSERT_TRUE(again.SaveStationsFile(file()));
    const QByteArray saved = ReadFile(file());
    // Changing one station must leave the lines of the others, and their order, byte for byte as
    // they were.
    EXPECT_TRUE(saved.endsWith(legacy4445 + current));
    EXPECT_FALSE(saved.startsWith(legacy4444));
    TStationTable third;
    ASSERT_EQ(third.LoadStationsFile(file(), "tcpuser", "tcppsw"), 3);
    // The rewritten line must load again with the new password, next to old lines that were not
    // touched.
    EXPECT_EQ(Only(third, "4444")->Password, "Neu-5");
    EXPECT_EQ(Only(third, "4445")->Password, QStringLiteral("Gr\u00fcn"));
}
