/*
 * Drives the disk thread over a real import folder and checks what it queues, archives, forwards,
 * rejects or leaves alone. Most tests drop files, call PassAt with seconds on a fixed clock, and
 * compare the queue, the folders and the status lines. A file is normally read in the first pass
 * and removed only in a later one, after its size has held for 120 s. Two tests run the real
 * thread instead, once alone and once inside the collector core, and wake it through the store
 * event.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "collector/core/auto_reset_event.h"
#include "collector/core/collector_core.h"
#include "collector/core/disk_thread.h"
#include "collector/core/forward_hosts.h"
#include "collector/core/point_queue.h"
#include "collector/core/station_table.h"
#include "unattended/status_display.h"
#include "tests/collector/collector_fixture.h"

namespace {

// Uses EXPECT because ASSERT can only stand in a function that returns nothing; a missing file is
// reported and reads as empty.
QByteArray Fixture(const char* name) {
    QFile file(QStringLiteral(QORV_COLLECTOR_FIXTURES "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The smallest useful record-line file: channel 1 with value 5, which makes one batch of one
// record.
const QByteArray kRecordLine = "D;240115103000.000;1;5\r\n";

class ImportFolderTest : public qorv::testing::CollectorTest {
protected:
    // The rejected folder is not created, so tests can check that it appears only when a file is
    // rejected.
    void SetUp() override {
        CollectorTest::SetUp();
        importDir = InProgramFolder(QStringLiteral("data/import"));
        archiveDir = InProgramFolder(QStringLiteral("data/archive"));
        rejectedDir = InProgramFolder(QStringLiteral("data/import-rejected"));
        QDir().mkpath(importDir);
        QDir().mkpath(archiveDir);
    }

    // The thread is made with false as second argument and does not run; PassAt does its work. It
    // keeps pointers to the queue, the tables and the display of the fixture. Without an archive
    // the folder name is empty.
    void MakeThread(const QString& filters = QString(), bool archive = true) {
        TDiskThreadSetup setup;
        setup.ImportDirectory = importDir;
        setup.ArchiveDirectory = archive ? archiveDir : QString();
        setup.PointQueue = &queue;
        setup.StatusDisplay = &status;
        setup.Filters = filters;
        // Explains the times used below: PassAt(121) is the first pass that finds a file from
        // PassAt(0) stable, and PassAt(60) is still too early.
        setup.StableSeconds = 120;
        setup.StationTable = &stations;
        setup.ForwardHosts = &forward;
        setup.StoreEvent = std::make_shared<TAutoResetEvent>();
        setup.Clock = [this] { return clock; };
        thread = std::make_unique<TDiskThread>(setup, false);
    }

    // One pass, `seconds` after the first.
    void PassAt(int seconds) {
        // Counted from kStart and not from the last pass, so PassAt(60) followed by PassAt(121)
        // moves on by 61 s.
        clock = kStart + seconds / kSecondsPerDay;
        thread->RunPass();
    }

    QString InImport(const QString& name) const { return importDir + QLatin1Char('/') + name; }
    void Drop(const QString& name, const QByteArray& content) { WriteFile(InImport(name), content); }
    static bool Exists(const QString& path) { return QFileInfo::exists(path); }
    // Sorted by name, so tests can compare the whole list.
    QStringList ImportFiles() const { return QDir(importDir).entryList(QDir::Files, QDir::Name); }

    // Empties the queue as well, which tests use to play the part of the database side.
    std::deque<TPointBatch> Batches() { return queue.TakeAll(); }

    static inline const TDateTime kStart = EncodeDate(2024, 2, 1) + EncodeTime(12, 0, 0);
    QString importDir, archiveDir, rejectedDir;
    TPointQueue queue;
    TStatusDisplay status;
    TStationTable stations;
    TForwardHosts forward;
    TDateTime clock = kStart;
    // Declared last and therefore destroyed first, while the queue, tables and display it points
    // to still exist.
    std::unique_ptr<TDiskThread> thread;
};

}  // namespace

// One file for each of three parsers goes from import to archive. The link is entered as "sn101"
// and the file says SN101, so the root location 55 of the csv records shows that the lookup
// ignores case.
TEST_F(ImportFolderTest, FixtureFilesBecomeBatchesAndLeaveOnceStable) {
    stations.WithLinks([](TStationLinks& links) {
        links.push_back(
            std::make_unique<TStationLink>(QStringLiteral("\"sn101\";45000;\"u\";\"\";\"Pier\";55;\"\"")));
    });
    const QString log = QStringLiteral("Zelvo-045_Pier_A_SN100_240115_103000.000.txt");
    const QString csv = QStringLiteral("QORV_Pier_SN101_240115_103000.000.csv");
    const QString json = QStringLiteral("HIBER_Buoy_SN102_240115_103000.000.json");
    Drop(log, Fixture("text_log.txt"));
    Drop(csv, Fixture("columns.csv"));
    Drop(json, Fixture("samples.json"));
    MakeThread();

    PassAt(0);
    std::deque<TPointBatch> batches = Batches();
    ASSERT_EQ(batches.size(), 3u);
    // Listed .txt first, then .csv, then .json.
    const TPointBatch& logBatch = batches[0];
    ASSERT_EQ(logBatch.size(), 7u);
    EXPECT_EQ(logBatch[1]->Tag, "LVL.1");
    EXPECT_EQ(logBatch[1]->StationName, "Pier_A");
    EXPECT_DOUBLE_EQ(logBatch[1]->RangeMaximum, 10);
    EXPECT_EQ(logBatch[4]->Tag, "TEMP.2");
    EXPECT_DOUBLE_EQ(logBatch[4]->Time, EncodeDate(2024, 1, 15) + EncodeTime(10, 30, 0));
    EXPECT_EQ(logBatch[5]->Tag, "NMEA.XDR.C");
    EXPECT_EQ(logBatch[6]->Tag, "MemU");
    EXPECT_DOUBLE_EQ(logBatch[6]->Value, 1);

    const TPointBatch& csvBatch = batches[1];
    ASSERT_EQ(csvBatch.size(), 4u);
    const double values[] = {1.25, 12.5, 1234.5, 13};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(csvBatch[i]->Value, values[i]) << i;
        EXPECT_EQ(csvBatch[i]->RootLocation, 55) << i;
        EXPECT_EQ(csvBatch[i]->SerialNumber, "SN101") << i;
    }
    const TPointBatch& jsonBatch = batches[2];
    ASSERT_EQ(jsonBatch.size(), 4u);
    EXPECT_EQ(jsonBatch[0]->Name, "V1.4, Buoy 102, ");
    EXPECT_EQ(jsonBatch[3]->Status, 16);
    // SN102 has no entry in the station table, which leaves the root location at 0.
    EXPECT_EQ(jsonBatch[3]->RootLocation, 0);

    // Exactly one line: the file is announced when it is read, and later passes over the waiting
    // file must not announce it again.
    EXPECT_TRUE(status.Lines().filter(QStringLiteral(" Importing file: ") + csv).size() == 1)
        << status.Lines().join('\n').toStdString();

    // Imported once, then kept until the size has stayed the same for 120 s.
    PassAt(60);
    EXPECT_EQ(queue.BatchCount(), 0);
    EXPECT_EQ(ImportFiles().size(), 3);
    PassAt(121);
    EXPECT_EQ(queue.BatchCount(), 0);
    EXPECT_TRUE(ImportFiles().isEmpty());
    EXPECT_EQ(ReadFile(archiveDir + QLatin1Char('/') + csv), Fixture("columns.csv"));
    EXPECT_TRUE(Exists(archiveDir + QLatin1Char('/') + log));
    EXPECT_TRUE(Exists(archiveDir + QLatin1Char('/') + json));
    EXPECT_FALSE(Exists(rejectedDir));
}

// A pass starts only while fewer than 8 batches wait, and it imports at most 25 files. With 7
// waiting, the first pass still runs and leaves 32; the second does nothing; once the queue is
// emptied, the third takes the remaining 5.
TEST_F(ImportFolderTest, PassesAreThrottledByTheQueuedBatches) {
    for (int i = 0; i < 30; ++i) {
        // Two digits, 00 to 29, give every file its own station name.
        Drop(QStringLiteral("QORV_S_%1_240115_103000.000.txt").arg(i, 2, 10, QLatin1Char('0')), kRecordLine);
    }
    for (int i = 0; i < 7; ++i) {
        TPointBatch batch;
        // The record is empty because only the number of batches matters here.
        batch.push_back(std::make_unique<TPointRecord>());
        queue.Add(std::move(batch));
    }
    MakeThread();
    PassAt(0);
    EXPECT_EQ(queue.BatchCount(), 7 + 25);
    PassAt(1);  // 8 or more batches wait: no pass
    EXPECT_EQ(queue.BatchCount(), 32);
    Batches();
    PassAt(2);
    EXPECT_EQ(queue.BatchCount(), 5);
}

// The new size is first seen at 10 s, and from then on the wait starts again: at 100 s it has held
// for 90 s, at 200 s for 190 s. Only then is the file read again, archived and deleted.
TEST_F(ImportFolderTest, GrowingFileIsReadAgainAndDeletedOnceStable) {
    const QString name = QStringLiteral("QORV_S_1_240115_103000.000.txt");
    Drop(name, kRecordLine);
    MakeThread();
    PassAt(0);
    ASSERT_EQ(queue.BatchCount(), 1);
    Batches();

    const QByteArray grown = kRecordLine + "D;240115103100.000;1;6\r\n";
    Drop(name, grown);
    PassAt(10);
    EXPECT_EQ(queue.BatchCount(), 0);
    PassAt(100);  // unchanged for 90 s only
    EXPECT_EQ(queue.BatchCount(), 0);
    EXPECT_TRUE(Exists(InImport(name)));

    PassAt(200);
    std::deque<TPointBatch> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    // The whole file is read again and not just the added line, so the first record is queued a
    // second time.
    EXPECT_EQ(batches[0].size(), 2u);
    EXPECT_FALSE(Exists(InImport(name)));
    EXPECT_EQ(ReadFile(archiveDir + QLatin1Char('/') + name), grown);
}

// One record stands for the whole file, timed by the file name: 103000.500 gives 10:30:00.500,
// while the D line inside says 10:30:00. The station is entered as SN5 and found for "sn5", but
// the record keeps the spelling of the name.
TEST_F(ImportFolderTest, ForwardedStationRecordsFwdmsgAndIsCopiedForTheForwarder) {
    forward.Hosts.push_back(std::make_unique<TForwardHost>());
    // The map holds a plain pointer to a host owned by the list, so the host must stay in the list
    // as long as the entry is used.
    forward.ByStation.insert(QStringLiteral("SN5"), forward.Hosts.back().get());
    // The copy goes into this folder and needs it to exist; the next test shows what happens
    // without it.
    QDir().mkpath(InImport(QStringLiteral("Fwd2Host")));
    const QString name = QStringLiteral("QORV_Pier_sn5_240115_103000.500.txt");
    Drop(name, "L;1;x;y\r\nD;240115103000.000;1;5\r\n");
    MakeThread();

    PassAt(0);
    std::deque<TPointBatch> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 1u);  // the content is not read
    const TPointRecord& record = *batches[0][0];
    EXPECT_EQ(record.Tag, "FWDMSG");
    EXPECT_EQ(record.Name, "Forwarded message");
    EXPECT_DOUBLE_EQ(record.Value, 1);
    EXPECT_DOUBLE_EQ(record.Time, EncodeDate(2024, 1, 15) + EncodeTime(10, 30, 0, 500));
    EXPECT_EQ(record.SerialNumber, "sn5");
    EXPECT_EQ(record.StationName, "Pier");

    PassAt(121);
    EXPECT_FALSE(Exists(InImport(name)));
    EXPECT_EQ(ReadFile(InImport(QStringLiteral("Fwd2Host/")) + name),
              "L;1;x;y\r\nD;240115103000.000;1;5\r\n");
    EXPECT_TRUE(Exists(archiveDir + QLatin1Char('/') + name));
}

// Deleting waits for the copy, because the file in the import folder is the only one left to
// forward. The passes at 121 s and 300 s try in vain but queue no second record, and the first
// pass after the folder appears finishes the job.
TEST_F(ImportFolderTest, ForwardedFileStaysWhileItsForwardingCopyFails) {
    forward.Hosts.push_back(std::make_unique<TForwardHost>());
    forward.ByStation.insert(QStringLiteral("SN5"), forward.Hosts.back().get());
    const QString name = QStringLiteral("QORV_Pier_SN5_240115_103000.000.txt");
    Drop(name, kRecordLine);
    MakeThread(QString(), false);  // no archive, and no forwarding folder to copy into
    PassAt(0);
    PassAt(121);
    PassAt(300);
    EXPECT_TRUE(Exists(InImport(name)));
    EXPECT_EQ(queue.BatchCount(), 1);

    QDir().mkpath(InImport(QStringLiteral("Fwd2Host")));
    PassAt(301);
    EXPECT_FALSE(Exists(InImport(name)));
    EXPECT_TRUE(Exists(InImport(QStringLiteral("Fwd2Host/")) + name));
}

// Each case gives a name, its content, the batches queued before the fault and a piece of the
// reason. The MAX case shows that records read before a fault are kept although the file is
// rejected.
TEST_F(ImportFolderTest, FilesNoParserAcceptsAreReportedAndKeptBesideTheImportFolder) {
    const struct {
        const char* name;
        QByteArray content;
        int batches;  // made before the fault was found
        const char* reason;
    } cases[] = {
        {"XYZ_Pier_SN1_240115_103000.000.txt", kRecordLine, 0, "module XYZ"},
        {"QORV_Pier__240115_103000.000.txt", kRecordLine, 0, "serial number"},
        {"Zelvo-045_Pier_SN2_240115_103000.000.txt",
         "T;1\r\nN;A\r\nU;m\r\nC;LVL\r\nMAX;x\r\nD;24/01/15 10:00:00;1;5;0\r\n", 1, "MAX entry"},
        {"QORV_Pier_SN3_240115_103000.000.csv", "Date;Time;L\r\n;;m\r\n;;LVL\r\n", 0, "not a column file"},
        {"HIBER_Pier_SN4_240115_103000.000.json", "{\"channels\":[{\"code\":\"A\"}],\"data\":[", 0, "braces"},
    };
    for (const auto& c : cases) {
        Drop(QLatin1String(c.name), c.content);
    }
    // A file of that name rejected before is not replaced.
    QDir().mkpath(rejectedDir);
    // Takes up the name in the rejected folder, so the new file must be kept with ".1" added and
    // this one stay as it is.
    WriteFile(rejectedDir + QStringLiteral("/XYZ_Pier_SN1_240115_103000.000.txt"), "earlier");
    MakeThread();

    PassAt(0);
    int batches = 0;
    for (const auto& c : cases) {
        batches += c.batches;
    }
    EXPECT_EQ(queue.BatchCount(), batches);
    PassAt(60);
    // A fault found in the first pass may only mean that the file is still being written, so
    // nothing is moved before the size has held.
    EXPECT_EQ(ImportFiles().size(), 5) << "kept until complete";

    PassAt(121);
    EXPECT_TRUE(ImportFiles().isEmpty());
    const QByteArray log = ReadFile(CollectorLogFileName());
    for (const auto& c : cases) {
        const QString name = QLatin1String(c.name);
        const QString kept = rejectedDir + QLatin1Char('/') + name + (name.startsWith("XYZ") ? ".1" : "");
        EXPECT_EQ(ReadFile(kept), c.content) << c.name;
        // A rejected file goes to the archive too, under its unchanged name.
        EXPECT_TRUE(Exists(archiveDir + QLatin1Char('/') + name)) << c.name;
        const QStringList lines = status.Lines().filter(QStringLiteral("File not imported: ") + name);
        // Three passes saw the file but it is reported once, with the same line in the status
        // display and in the log.
        ASSERT_EQ(lines.size(), 1) << c.name;
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.reason))) << lines[0].toStdString();
        EXPECT_TRUE(log.contains(lines[0].toUtf8())) << log.toStdString();
    }
    EXPECT_EQ(ReadFile(rejectedDir + QStringLiteral("/XYZ_Pier_SN1_240115_103000.000.txt")), "earlier");
}

// Files whose names do not fit the scheme and files that cannot be written stay in the folder.
// Files of unwanted stations and empty files leave it through the archive without a batch and
// without being rejected.
TEST_F(ImportFolderTest, FilesLeftAloneOrLetGoWithoutImport) {
    const QString fourParts = QStringLiteral("QORV_Pier_SN1_240115103000.000.txt");
    // Passes the station filter, since "ST1x" begins with ST1; only its permissions hold it back.
    const QString readOnly = QStringLiteral("QORV_ST1x_SN2_240115_103000.000.txt");
    const QString filteredOut = QStringLiteral("QORV_AB1_SN3_240115_103000.000.txt");
    const QString filteredIn = QStringLiteral("QORV_st10_SN4_240115_103000.000.txt");
    const QString empty = QStringLiteral("QORV_ST2_SN5_240115_103000.000.txt");
    for (const QString& name : {fourParts, readOnly, filteredOut, filteredIn}) {
        Drop(name, kRecordLine);
    }
    Drop(empty, QByteArray());
    QFile::setPermissions(InImport(readOnly), QFile::ReadOwner | QFile::ReadGroup);
    MakeThread(QStringLiteral("ST1;ST2"));

    PassAt(0);
    std::deque<TPointBatch> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    // "st10" passes the filter ST1 in lower case as well, and it is the only file imported.
    EXPECT_EQ(batches[0][0]->SerialNumber, "SN4");

    PassAt(121);
    PassAt(250);
    EXPECT_EQ(queue.BatchCount(), 0);
    // Still both after 250 s: waiting longer does not change the decision, and neither file is
    // moved to the rejected folder.
    EXPECT_EQ(ImportFiles(), QStringList({fourParts, readOnly}));
    EXPECT_TRUE(Exists(archiveDir + QLatin1Char('/') + filteredOut));  // let go as configured
    EXPECT_TRUE(Exists(archiveDir + QLatin1Char('/') + empty));
    EXPECT_FALSE(Exists(rejectedDir));

    // Writable again: imported in the next pass.
    QFile::setPermissions(InImport(readOnly), QFile::ReadOwner | QFile::WriteOwner);
    PassAt(251);
    EXPECT_EQ(queue.BatchCount(), 1);
}

// Pictures make no batch. Once stable they are copied to the archive under their old name and stay
// in the import folder with the extension .jpeg in place of .jpg.
TEST_F(ImportFolderTest, PicturesAreHandedOnOnceStable) {
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100, '\0') + "\xFF\xD9";
    const QString listed = QStringLiteral("QORV_Pier_SN1_240115_103000.000.jpg");
    const QString zelvo = QStringLiteral("Zelvo-045_Pier_SN2_240115_103000.000.jpg");
    Drop(listed, jpeg);
    Drop(zelvo, jpeg);
    MakeThread();

    PassAt(0);
    // Renaming in the first pass would hand on a picture that may still be growing.
    EXPECT_EQ(ImportFiles(), QStringList({listed, zelvo}));
    PassAt(121);
    EXPECT_EQ(ImportFiles(), QStringList({QStringLiteral("QORV_Pier_SN1_240115_103000.000.jpeg"),
                                          QStringLiteral("Zelvo-045_Pier_SN2_240115_103000.000.jpeg")}));
    EXPECT_EQ(ReadFile(InImport(QStringLiteral("QORV_Pier_SN1_240115_103000.000.jpeg"))), jpeg);
    EXPECT_EQ(ReadFile(archiveDir + QLatin1Char('/') + zelvo), jpeg);
    EXPECT_EQ(queue.BatchCount(), 0);
}

// Here the thread starts in its constructor and is given no clock, no archive and no station
// tables. With 0 stable seconds the file can leave without a long wait.
TEST_F(ImportFolderTest, RunningThreadImportsAndStopsPromptly) {
    TDiskThreadSetup setup;
    setup.ImportDirectory = importDir;
    setup.PointQueue = &queue;
    setup.StableSeconds = 0;
    setup.StoreEvent = std::make_shared<TAutoResetEvent>();
    const QString name = QStringLiteral("QORV_S_1_240115_103000.000.txt");
    Drop(name, kRecordLine);
    auto running = std::make_unique<TDiskThread>(setup);
    EXPECT_TRUE(running->Running());
    ASSERT_TRUE(ServeUntil([&] {
        // Pulsed at every poll, since the thread otherwise sleeps between passes; setup and thread
        // share the one event.
        setup.StoreEvent->Pulse();
        return queue.BatchCount() == 1 && !Exists(InImport(name));
    }));
    running.reset();  // ends the thread without waiting out its 5 s sleep
}

// The same path through the collector core: the folders come from the settings file, which must be
// written before FormCreate, and only the disk thread gets a factory, so no other worker takes
// batches from the queue.
TEST_F(ImportFolderTest, CollectorStartsItsDiskThreadFromTheSettings) {
    WriteIni(QStringLiteral("[SETTINGS]\nimportdir=%1\narchivedir=%2\nftpinterval=0\n")
                 .arg(importDir, archiveDir)
                 .toUtf8());
    TCollectorCore::Options options;
    options.Quit = [](int) {};
    options.Restart = [](const QString&) {};
    options.Factories.Create[TCollectorCore::DiskThread] = CreateDiskThread;
    TCollectorCore core(options);
    core.FormCreate();
    ASSERT_NE(core.Thread(TCollectorCore::DiskThread), nullptr);

    const QString name = QStringLiteral("QORV_S_1_240115_103000.000.txt");
    Drop(name, kRecordLine);
    // Queued first, then archived and removed from the import folder.
    EXPECT_TRUE(ServeUntil([&] {
        core.StoreEvent()->Pulse();
        return core.PointQueue().BatchCount() == 1 && !Exists(InImport(name));
    }));
    EXPECT_EQ(ReadFile(archiveDir + QLatin1Char('/') + name), kRecordLine);
    EXPECT_TRUE(core.FormDestroy());
}

// Four name patterns times five contents give 20 files, and the serial number counts up so that no
// name occurs twice. The test asks only that the folder ends up empty, not which files were
// imported.
TEST_F(ImportFolderTest, RaggedOrGarbledFilesNeverBreakAParserNorStay) {
    // Zero bytes, bytes that are no UTF-8, control bytes, a cut-off escape.
    static const char kGarbled[] = "\xff\xfe\x00\x01\x80\x81;;\r\n\x1a\x1b\xc3\x28;\xe2\x82\r\n{[\"\\";
    // Each content goes to every parser; a file is imported or rejected, never left to be
    // read again on every pass. The address sanitizer build checks the reads.
    const char* const names[] = {"QORV_P_SN%1_240115_103000.000.txt",
                                 "Zelvo-045_P_SN%1_240115_103000.000.txt",
                                 "QORV_P_SN%1_240115_103000.000.csv", "HIBER_P_SN%1_240115_103000.000.json"};
    // The garbled bytes contain a zero, so their length is taken from the array, less its closing
    // zero; as a C string they would be cut short.
    const QByteArray contents[] = {
        // A column file whose heading has no separator, then one-field rows.
        "Heading\r\nu\r\nc\r\n2024/01/15;10:00:00;5\r\nx\r\ny\r\n",
        "D\r\nL\r\nI\r\nD;\r\nL;;\r\nD;;;\r\nT;\r\nN\r\nC;\r\nMAX\r\n",
        QByteArray(kGarbled, sizeof kGarbled - 1),
        "{\"channels\":[{\"code\":\"A\"},],\"data\":[{\"$ts\":240115103000,\"A\":},{\"A\":1},\"x\",[],]}",
        QByteArray(3000, '\xc3'),
    };
    int n = 0;
    for (const char* pattern : names) {
        for (const QByteArray& content : contents) {
            Drop(QString::fromLatin1(pattern).arg(++n), content);
        }
    }
    MakeThread();
    PassAt(0);
    PassAt(121);
    PassAt(122);
    EXPECT_TRUE(ImportFiles().isEmpty()) << ImportFiles().join(QLatin1Char(' ')).toStdString();
}

// The bytes 0xE9 and 0xFF in the name do not form UTF-8, and each becomes "_" in the name it is
// kept under.
TEST_F(ImportFolderTest, AFileWhoseNameIsNoUtf8IsRejectedAndReported) {
    const QByteArray name = "QORV_P\xe9r\xff_SN1_240115_103000.000.txt";
    const QByteArray path = QFile::encodeName(importDir) + '/' + name;
    {
        QFile file;
        // The file is opened with fopen, because a name held in a QString could not carry these
        // bytes unchanged. AutoCloseHandle closes it at the end of the block, before the first
        // pass.
        ASSERT_TRUE(
            file.open(::fopen(path.constData(), "wb"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        file.write(kRecordLine);
    }
    MakeThread();
    PassAt(0);
    PassAt(121);
    // Asks the system with the raw bytes for the same reason, instead of searching a Qt listing.
    EXPECT_NE(::access(path.constData(), F_OK), 0) << "still in the import folder";
    const QString kept = rejectedDir + QStringLiteral("/QORV_P_r__SN1_240115_103000.000.txt");
    EXPECT_EQ(ReadFile(kept), kRecordLine);
    EXPECT_EQ(status.Lines().filter("its name is no valid UTF-8").size(), 1);
}
