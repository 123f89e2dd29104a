// The forwarder against real FTP servers: files of the forwarding folder go to their
// station's host, over one connection per host, and nothing is deleted unsent.
#include <QMutexLocker>

#include "collector/transports/ftp/forwarder.h"
#include "tests/collector/ftp/ftp_fixture.h"

using qorv::testing::FtpTestServer;
using qorv::testing::FtpTransportTest;

namespace {

class ForwarderTest : public FtpTransportTest {
protected:
    // The hosts are passed by pointer, so hosts added later reach a forwarder that already exists.
    // The CA file is taken when the forwarder is made and must be set before.
    std::unique_ptr<TFwd2HostThread> MakeForwarder(const QString& archive = QString()) {
        TForwarderSetup setup;
        setup.Folder = Path("import/Fwd2Host");
        setup.Hosts = &hosts;
        setup.StatusDisplay = &status;
        setup.ErrorDisplay = &errors;
        setup.ArchiveDirectory = archive;
        setup.CaFile = caFile;
        setup.ConnectTimeoutMs = 3000;
        setup.ReadTimeoutMs = 3000;
        setup.Clock = Clock();
        QDir().mkpath(setup.Folder);
        return std::make_unique<TFwd2HostThread>(setup, false);
    }
    void AddHost(const QString& name, int type, const QString& address, const QStringList& stations) {
        // The host list is shared with the forwarder, so it is changed under its lock.
        QMutexLocker lock(&hosts.Lock);
        auto host = std::make_unique<TForwardHost>();
        host->HostType = type;
        host->HostName = name;
        host->Address = address;
        host->User = "logger";
        host->Password = "l-pass";
        for (const QString& station : stations) {
            // The map holds plain pointers to hosts owned by the Hosts list. Moving the unique_ptr
            // below does not move the host itself, so they stay valid. Stations are keyed in upper
            // case, and those of one host share one pointer.
            hosts.ByStation.insert(station.toUpper(), host.get());
        }
        hosts.Hosts.push_back(std::move(host));
        // Until this is set, a file with no matching host is kept, as its host may still be on its
        // way.
        hosts.Loaded = true;
    }
    QString Waiting(const QString& name) const { return Path("import/Fwd2Host/" + name); }
    // Lists the files, then finds them stable a little over ten seconds later.
    void RunTwoPasses(TFwd2HostThread& forwarder) {
        forwarder.RunPass();
        Advance(11);
        forwarder.RunPass();
    }

    // Must outlive each forwarder, which keeps a pointer to it; the tests hold their forwarders as
    // locals, which go before the fixture does.
    TForwardHosts hosts;
    QString caFile;
};

TEST_F(ForwarderTest, StationsSharingAHostUseOneConnectionAndAnotherHostItsOwn) {
    FtpTestServer& shared = StartServer("shared");
    FtpTestServer& other = StartServer("other");
    SKIP_WITHOUT_FTP_SERVER();
    QDir().mkpath(Path("shared/inbox"));
    // Stations 111 and 222 lead to one host and must share its connection. The two addresses also
    // cover both forms: a full ftp address with a folder, and a bare host and port that leads to
    // the server's root.
    AddHost("Shared", 4, QStringLiteral("ftp://127.0.0.1:%1/inbox").arg(shared.Port()), {"111", "222"});
    AddHost("Other", 1, QStringLiteral("127.0.0.1:%1").arg(other.Port()), {"333"});
    const QStringList files{"QORV_A_111_240115_103000.000.txt", "QORV_B_222_240115_103000.000.csv",
                            "QORV_C_333_240115_103000.000.txt"};
    for (const QString& name : files) {
        WriteFile(Waiting(name), name.toUtf8());
    }
    auto forwarder = MakeForwarder();

    forwarder->RunPass();
    EXPECT_TRUE(Exists(Waiting(files[0]))) << "sent before its size held for ten seconds";
    // The first pass only notes the sizes, so it has no reason to connect.
    EXPECT_EQ(shared.Connections(), 0);
    Advance(11);
    forwarder->RunPass();

    EXPECT_EQ(ReadFile(Path("shared/inbox/" + files[0])), files[0].toUtf8());
    EXPECT_EQ(ReadFile(Path("shared/inbox/" + files[1])), files[1].toUtf8());
    EXPECT_EQ(ReadFile(Path("other/" + files[2])), files[2].toUtf8());
    for (const QString& name : files) {
        EXPECT_FALSE(Exists(Waiting(name))) << name.toStdString();
    }
    EXPECT_EQ(shared.Connections(), 1);
    EXPECT_EQ(other.Connections(), 1);
    EXPECT_EQ(forwarder->FailureCount(), 0);
    EXPECT_FALSE(forwarder->Connected()) << "the connection closes once the folder is empty";
}

// Three cases in turn: hosts not loaded, the file stays; hosts loaded but none for station 444, it
// moves to the archive; no archive either, it stays again.
TEST_F(ForwarderTest, FileWithoutAHostIsKeptUntilItCanGoSomewhere) {
    const QString name = "QORV_A_444_240115_103000.000.txt";
    WriteFile(Waiting(name), "data");
    auto forwarder = MakeForwarder(Path("archive"));
    QDir().mkpath(Path("archive"));

    RunTwoPasses(*forwarder);
    EXPECT_TRUE(Exists(Waiting(name))) << "deleted before the hosts were loaded";

    AddHost("Elsewhere", 4, "127.0.0.1:1", {"555"});
    // One pass is enough, because this forwarder already found the file stable in the two passes
    // before.
    forwarder->RunPass();
    EXPECT_FALSE(Exists(Waiting(name)));
    EXPECT_EQ(ReadFile(Path("archive/" + name)), "data") << "a file without a host goes to the archive";

    auto noArchive = MakeForwarder();
    WriteFile(Waiting(name), "data");
    // A new forwarder knows nothing of the file's size, so it needs both passes again. The hosts
    // are still loaded from above.
    RunTwoPasses(*noArchive);
    EXPECT_TRUE(Exists(Waiting(name))) << "without an archive the file waits for a host";
    // Waiting for a host is a normal state and does not count as a failed pass.
    EXPECT_EQ(noArchive->FailureCount(), 0);
}

TEST_F(ForwarderTest, ExplicitTlsVerifiesTheServerCertificate) {
    FtpTestServer::Options tls;
    tls.Tls = true;
    FtpTestServer& server = StartServer("secure", tls);
    SKIP_WITHOUT_FTP_SERVER();
    AddHost("Secure", 8, QStringLiteral("127.0.0.1:%1").arg(server.Port()), {"111"});
    const QString name = "QORV_A_111_240115_103000.000.txt";
    WriteFile(Waiting(name), "secret values");

    // The system's roots do not know the test CA: nothing is sent, the file stays.
    auto untrusted = MakeForwarder();
    RunTwoPasses(*untrusted);
    EXPECT_TRUE(Exists(Waiting(name)));
    EXPECT_FALSE(Exists(Path("secure/" + name)));
    // Only the second pass tried to send; the first merely listed the file, which is why the count
    // is 1.
    EXPECT_EQ(untrusted->FailureCount(), 1) << "a refused upload fails the pass";
    EXPECT_TRUE(status.Lines().value(0).contains("Forwarder exception: "));

    // Set before the second forwarder is made, which then accepts the same server and sends the
    // file the first one had to keep.
    caFile = FtpTestServer::CaFile();
    auto trusted = MakeForwarder();
    RunTwoPasses(*trusted);
    EXPECT_EQ(ReadFile(Path("secure/" + name)), "secret values");
    EXPECT_FALSE(Exists(Waiting(name)));
}

TEST_F(ForwarderTest, RefusedLoginIsReportedFromTheThirdPassAndKeepsTheFile) {
    FtpTestServer& server = StartServer("shared");
    SKIP_WITHOUT_FTP_SERVER();
    AddHost("Shared", 4, QStringLiteral("127.0.0.1:%1").arg(server.Port()), {"111"});
    // The map points to this same host, so the changed password applies to station 111.
    hosts.Hosts.back()->Password = "wrong";
    const QString name = "QORV_A_111_240115_103000.000.txt";
    WriteFile(Waiting(name), "data");
    auto forwarder = MakeForwarder();
    // This pass only lists the file. The three in the loop each try to log in and fail, which
    // brings the count to 3 and shows the error once.
    forwarder->RunPass();
    for (int pass = 0; pass < 3; ++pass) {
        Advance(11);
        forwarder->RunPass();
    }
    EXPECT_EQ(forwarder->FailureCount(), 3);
    EXPECT_TRUE(forwarder->ErrorShown);
    EXPECT_EQ(errors.Count(), 1);
    EXPECT_TRUE(Exists(Waiting(name)));
}

TEST_F(ForwarderTest, EachPassListsAtMostAHundredNamesMoreThanTheOneBefore) {
    for (int i = 0; i < 250; ++i) {
        // The number is padded to six digits, so 7 becomes 000007 and all 250 names are distinct
        // and have the form of import files.
        WriteFile(Waiting(QStringLiteral("QORV_A_444_240115_%1.000.txt").arg(i, 6, 10, QLatin1Char('0'))),
                  "x");
    }
    // Hosts loaded, no host for the station, an archive: each stable file moves there.
    AddHost("Elsewhere", 4, "127.0.0.1:1", {"555"});
    QDir().mkpath(Path("archive"));
    auto forwarder = MakeForwarder(Path("archive"));
    // Counts the folder anew at each call, so the same check serves after both passes.
    const auto archived = [this] { return QDir(Path("archive")).entryList(QDir::Files).size(); };
    forwarder->RunPass();  // 100 listed, none stable
    Advance(11);
    forwarder->RunPass();  // 200 listed, the first 100 stable
    EXPECT_EQ(archived(), 100);
    Advance(11);
    // The names first listed in the second pass have now held their size for 11 seconds and
    // follow, making 200. The last 50 are at best listed for the first time and must still wait.
    forwarder->RunPass();
    EXPECT_EQ(archived(), 200);
}

}  // namespace
