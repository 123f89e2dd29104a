// The e-mail collector against a real POP3 server: what each kind of mail becomes, which
// mails are deleted and when, and how failures are reported.
#include <gtest/gtest.h>

#include <QFile>

#include "collector/core/collector_files.h"
#include "collector/core/pending_points_file.h"
#include "collector/core/point_queue.h"
#include "unattended/status_display.h"
#include "collector/transports/mail/pop_thread.h"
#include "platform/ini_file.h"
#include "tests/collector/mail/mail_fixture.h"
#include "tests/collector/messenger_log.h"

namespace {

using qorv::testing::Mail;
using qorv::testing::TestMessenger;

// Both lines end in CR LF, so the saved attachment can be compared with these bytes unchanged.
const QByteArray kRecordLines = "L;A;Air temperature;C\r\nD;240115103000.000;A;5\r\n";

// Runs single collector passes against the test POP3 server and an installed test messenger. The
// tests call Pass() themselves, so everything a pass did is done by the time it is checked. Queue
// and displays belong to the fixture and therefore outlive the thread objects local to each test.
class PopThreadTest : public qorv::testing::MailTest {
protected:
    // The test messenger is in place before the API is initialised, because handle_ has to belong
    // to it. A failed ASSERT here makes gtest skip the test body, so no test runs with an unset
    // handle.
    void SetUp() override {
        MailTest::SetUp();
        TestMessenger::Install();
        messenger_ = std::make_unique<TestMessenger>();
        ASSERT_EQ(_InitializeMessengerApi(&handle_, "QORVDataCollector"), 0);
        QDir().mkpath(ImportFolder());
    }
    // The API handle is ended while messenger_ still exists, since that member is destroyed only
    // with the fixture.
    void TearDown() override {
        _TerminateMessengerApi(handle_);
        MailTest::TearDown();
    }

    // Builds the settings for one thread, with pointers into the fixture, so several threads in a
    // test share one queue and the same displays. The port travels inside Host as "address:port",
    // and the server's own certificate serves as the CA file for the TLS connection. Tests change
    // single fields of the returned copy to provoke a failure.
    TPopThreadSetup Setup(bool shared) {
        TPopThreadSetup setup;
        setup.Messenger = handle_;
        setup.Host = QStringLiteral("127.0.0.1:%1").arg(server_->TlsPort());
        setup.UseTls = true;
        setup.Client.CaFile = server_->CertificateFile();
        setup.Client.ReadTimeoutMs = 5000;
        setup.User = "logger";
        setup.Password = "secret";
        setup.Shared = shared;
        setup.PollInterval = 1;
        setup.StatusDisplay = &status_;
        setup.ErrorDisplay = &errors_;
        setup.PointQueue = &queue_;
        setup.ImportDirectory = ImportFolder();
        setup.PendingPointsFile = PendingFile();
        return setup;
    }
    // Batches still waiting to be stored lie in aside files that PendingPointsAsideFiles() finds
    // from this name.
    QString PendingFile() const { return InProgramFolder("QORVDataCollector.dat"); }
    QString StatusText() const { return status_.Lines().join('\n'); }

    std::unique_ptr<TestMessenger> messenger_;
    // Filled in by _InitializeMessengerApi() and copied into each Setup().
    MESSENGERAPIHANDLE* handle_ = nullptr;
    TStatusDisplay status_;
    TStatusDisplay errors_;
    TPointQueue queue_;
};

// Six mails give four import files and two batches of points. The mail without a subject leaves
// neither a file nor a point, yet it is deleted with the others.
TEST_F(PopThreadTest, EachKindOfMailEndsAsRecordsOrImportFiles) {
    server_->Deliver(Mail("Zelvo-045 (Pier)", "Time;Level\r\n;m\r\n24/01/15 10:00:00;1.25\r\n"));
    // The station name SN7 comes from the attachment's own text, not from the unit number 300234
    // in the subject. One such mail yields both an import file and a size record.
    server_->Deliver(Mail("SBD Msg From Unit: 300234", "Iridium message",
                          {{"300234_000012.sbd", "*SN7;240115093000.000;A;1.5;B;2*T"}}));
    server_->Deliver(
        Mail("Logger files", "see attachment", {{"QORV_Quay_SN300_240115_093000.000.csv", kRecordLines}}));
    // A module the collector does not know: the body is the station's text log.
    server_->Deliver(Mail("Harbour", "T;1;\r\nline 2", {{"XYZ_Quay_SN300_240115_093000.000.txt", "x"}}));
    // Same station and second: both files stay.
    server_->Deliver(Mail("Harbour", "T;1;\r\nline 2 again"));
    // With no subject there is nothing to name a station by, and the test expects no trace of this
    // mail apart from its deletion.
    server_->Deliver(Mail("", "no subject"));

    TPopThread thread(Setup(false), false);
    ASSERT_TRUE(thread.Pass()) << thread.ErrorText.toStdString() << "\n" << server_->Output().toStdString();

    // The mailbox is not shared, so every mail that was dealt with is gone, the unusable one
    // included.
    EXPECT_TRUE(server_->Messages().isEmpty());
    EXPECT_EQ(ImportFiles(),
              (QStringList{"QORV_Quay_SN300_240115_103000.txt", "ZELVO-045_SN7_SN7_240115_093000.txt",
                           "ZELVO-410_Harbour_Harbour_240115_103000.001.txt",
                           "ZELVO-410_Harbour_Harbour_240115_103000.txt"}));
    // An attachment keeps its bytes, with CR LF line ends, under the ".txt" extension.
    EXPECT_EQ(ImportFile("QORV_Quay_SN300_240115_103000.txt"), kRecordLines);
    // The text log ends in CR LF although the body given to Mail() does not.
    EXPECT_EQ(ImportFile("ZELVO-410_Harbour_Harbour_240115_103000.txt"), "T;1;\r\nline 2\r\n");
    // The second log has the same station and second, so it gets ".001" before the extension
    // instead of replacing the first.
    EXPECT_EQ(ImportFile("ZELVO-410_Harbour_Harbour_240115_103000.001.txt"), "T;1;\r\nline 2 again\r\n");
    // Tags A and B become columns 1 and 2 of the header lines, with their values 1.5 and 2 in the
    // D line. The reading's own time, 09:30:00, is used in the file name and in the D line.
    EXPECT_EQ(ImportFile("ZELVO-045_SN7_SN7_240115_093000.txt"),
              "T;1;2;\r\nTimestamp;A;B;\r\nyy/mm/dd hh:nn:ss;;;\r\nTime;A;B;\r\n"
              "D;24/01/15 09:30:00;1;1.5;0;2;2;T;\r\n");

    // The body records and the SBD message size went to the queue, each batch kept on
    // disk until it is stored.
    EXPECT_EQ(PendingPointsAsideFiles(PendingFile()).size(), 2);
    QStringList sources;
    // TakeAll() also hands over the source file of each batch. They must match the aside files in
    // order, so that each file can be tied to the batch it protects.
    const auto batches = queue_.TakeAll(&sources);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(sources, PendingPointsAsideFiles(PendingFile()));
    ASSERT_EQ(batches[0].size(), 2u);
    EXPECT_EQ(batches[0][0]->SerialNumber, "Pier");
    // The row in the body says 10:00:00, but the record is expected at 10:30:00, the time that the
    // names of the Harbour logs carry too.
    EXPECT_EQ(FormatDateTime("yy/mm/dd hh:nn:ss", batches[0][0]->Time), "24/01/15 10:30:00");
    EXPECT_EQ(batches[0][1]->Tag, "Level");
    EXPECT_EQ(batches[0][1]->Value, 1.25);
    ASSERT_EQ(batches[1].size(), 1u);
    EXPECT_EQ(batches[1][0]->SerialNumber, "SN7");
    EXPECT_EQ(batches[1][0]->Tag, "MsgSize");
    // The value is the length of the attachment: "*SN7;" is 5 bytes, the time with its semicolon
    // 17, and "A;1.5;B;2*T" 11, together 33.
    EXPECT_EQ(batches[1][0]->Value, 33);
    EXPECT_TRUE(StatusText().contains("Processing E-mail received from SBD unit 300234 (SN7)"));
    EXPECT_TRUE(StatusText().contains("Processing E-mail received from: Pier, logger@example.org"));
}

TEST_F(PopThreadTest, SharedMailboxIsOnlyReadOwnedOneIsEmptied) {
    // The lower-case "qorv" prefix is recognised as well, and the import file is named with
    // "QORV".
    server_->Deliver(Mail("Logger files", "x", {{"qorv_Quay_SN300_240115_093000.000.csv", kRecordLines}}));
    server_->Deliver(Mail("Harbour", "T;1;"));
    server_->Deliver(Mail("", "unknown"));
    // The shared round has to come first: it leaves all three mails for the owned round, which
    // empties the mailbox.
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared" : "owned");
        // Files from the first round would make the second one save under ".001" names, so each
        // round starts with an empty folder.
        QDir(ImportFolder()).removeRecursively();
        QDir().mkpath(ImportFolder());
        TPopThread thread(Setup(shared), false);
        ASSERT_TRUE(thread.Pass()) << thread.ErrorText.toStdString();
        EXPECT_EQ(server_->Messages().size(), shared ? 3 : 0);
        // Headers alone show no attachment: a shared mailbox still saves it.
        EXPECT_EQ(ImportFiles(), (QStringList{"QORV_Quay_SN300_240115_103000.txt",
                                              "ZELVO-410_Harbour_Harbour_240115_103000.txt"}));
    }
}

// A mail may be deleted only after its data is on disk. The failing mail comes first here, so the
// second, which needs no import file, shows that the pass stops instead of going on.
TEST_F(PopThreadTest, AMailWhoseDataCannotBeWrittenStaysOnTheServer) {
    server_->Deliver(Mail("Harbour", "T;1;"));
    server_->Deliver(Mail("Zelvo-045 (Pier)", "Time;Level\r\n;m\r\n24/01/15 10:00:00;1.25\r\n"));
    // The import folder is a file: no import file can be written.
    QDir(ImportFolder()).removeRecursively();
    WriteFile(ImportFolder(), "not a folder");

    TPopThread thread(Setup(false), false);
    EXPECT_FALSE(thread.Pass());
    EXPECT_TRUE(thread.ErrorText.contains(ImportFolder())) << thread.ErrorText.toStdString();
    // The pass stopped at the first mail: both wait for the next pass.
    EXPECT_EQ(server_->Messages().size(), 2);
    // The points mail was not reached, so nothing of it may be queued; otherwise the next pass
    // would queue it twice.
    EXPECT_EQ(queue_.BatchCount(), 0);

    QFile::remove(ImportFolder());
    QDir().mkpath(ImportFolder());
    // The same thread object recovers once the folder is back: one mail becomes a file and the
    // other a batch.
    EXPECT_TRUE(thread.Pass()) << thread.ErrorText.toStdString();
    EXPECT_TRUE(server_->Messages().isEmpty());
    EXPECT_EQ(ImportFiles(), QStringList{"ZELVO-410_Harbour_Harbour_240115_103000.txt"});
    EXPECT_EQ(queue_.BatchCount(), 1);
}

TEST_F(PopThreadTest, PointsThatCannotBeKeptOnDiskKeepTheMail) {
    server_->Deliver(Mail("Zelvo-045 (Pier)", "Time;Level\r\n;m\r\n24/01/15 10:00:00;1.25\r\n"));
    TPopThreadSetup setup = Setup(false);
    // The "missing" folder is not created, so the file that should protect the batch cannot be
    // written. The points must then not be queued either, because the mail remains their only
    // lasting copy.
    setup.PendingPointsFile = InProgramFolder("missing/QORVDataCollector.dat");
    TPopThread thread(std::move(setup), false);
    EXPECT_FALSE(thread.Pass());
    EXPECT_EQ(server_->Messages().size(), 1);
    EXPECT_EQ(queue_.BatchCount(), 0);
}

// Names and units without a row of values make two lines, one short of the minimum. Such a mail
// would fail on each pass and block those behind it, so it is moved aside and deleted, while the
// pass still counts as failed.
TEST_F(PopThreadTest, ABodyOfTwoLinesFailsThePassIsDeletedAndLaterMailsWait) {
    server_->Deliver(Mail("Zelvo-045 (Pier)", "Time;Level\r\n;m\r\n"));
    server_->Deliver(Mail("Harbour", "T;1;"));
    TPopThread thread(Setup(false), false);
    EXPECT_FALSE(thread.Pass());
    ASSERT_EQ(server_->Messages().size(), 1);
    EXPECT_TRUE(server_->Messages()[0].contains("Subject: Harbour"));
    EXPECT_TRUE(ImportFiles().isEmpty());
    // The broken mail was kept, with a log line saying why, before it was deleted.
    const QDir rejected(ImportFolder() + "-rejected");
    const QStringList kept = rejected.entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(ReadFile(rejected.filePath(kept[0])).contains("Subject: Zelvo-045 (Pier)"));
    const QByteArray log = ReadFile(CollectorLogFileName());
    EXPECT_TRUE(log.contains("Input not imported: e-mail 1: E-mail from Pier holds fewer than three lines; kept as " +
                             rejected.filePath(kept[0]).toUtf8()))
        << log.toStdString();
    // With the broken mail gone, the next pass reaches the Harbour mail and succeeds.
    EXPECT_TRUE(thread.Pass());
    EXPECT_TRUE(server_->Messages().isEmpty());
}

TEST_F(PopThreadTest, ABrokenMailThatCannotBeKeptStaysOnTheServer) {
    server_->Deliver(Mail("Zelvo-045 (Pier)", "Time;Level\r\n;m\r\n"));
    // A plain file occupies the path of the folder for rejected mails, so no copy can be made.
    // Without a copy the mail must not be deleted.
    WriteFile(ImportFolder() + "-rejected", "not a folder");
    TPopThread thread(Setup(false), false);
    EXPECT_FALSE(thread.Pass());
    EXPECT_EQ(server_->Messages().size(), 1);
    EXPECT_TRUE(ReadFile(CollectorLogFileName()).contains("E-mail 1 could not be kept, it stays on the server"));
}

// Two failed passes stay silent and the third raises the error. The count is taken after a fourth
// failure, so it also shows that a lasting fault is not reported again.
TEST_F(PopThreadTest, ThirdFailedPassRaisesTheErrorAndAGoodPassSolvesIt) {
    server_->Deliver(Mail("Harbour", "T;1;"));
    QDir(ImportFolder()).removeRecursively();
    WriteFile(ImportFolder(), "not a folder");
    TPopThread thread(Setup(false), false);
    EXPECT_FALSE(thread.Pass());
    EXPECT_FALSE(thread.Pass());
    EXPECT_TRUE(qorv::testing::Errors(*messenger_).isEmpty());
    EXPECT_EQ(errors_.Count(), 0);
    EXPECT_FALSE(thread.Pass());
    EXPECT_FALSE(thread.Pass());
    ASSERT_EQ(qorv::testing::Errors(*messenger_).size(), 1);
    EXPECT_TRUE(qorv::testing::Errors(*messenger_)[0].Value("eventtext").contains(ImportFolder()));
    EXPECT_EQ(errors_.Count(), 1);
    // The default -99 tells a missing entry from -1, the value found after the error is solved.
    // While the error is open, the entry holds its sequence number.
    const int raised = CollectorIniFile().ReadInteger("SETTINGS", "PopCollectorError", -99);
    EXPECT_GE(raised, 0);

    QFile::remove(ImportFolder());
    QDir().mkpath(ImportFolder());
    EXPECT_TRUE(thread.Pass());
    ASSERT_EQ(qorv::testing::Solves(*messenger_).size(), 1);
    // The solve must carry the number stored when the error was raised, so that it closes that
    // very error.
    EXPECT_EQ(qorv::testing::Solves(*messenger_)[0].IntValue("sequencenumber"), raised);
    EXPECT_EQ(CollectorIniFile().ReadInteger("SETTINGS", "PopCollectorError", -99), -1);
}

}  // namespace
