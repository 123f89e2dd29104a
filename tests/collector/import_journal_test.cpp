// An imported file's journal entry lives exactly as long as its batch is uncommitted,
// and the entries a crash left behind are imported once at the next start.
#include <gtest/gtest.h>

#include <thread>

#include <QDir>
#include <QFileInfo>

#include "collector/core/auto_reset_event.h"
#include "collector/core/disk_thread.h"
#include "collector/core/point_queue.h"
#include "tests/collector/collector_fixture.h"

namespace {

const QString kData = QStringLiteral("QORV_Pier_SN103_240115_103000.000.txt");
const QByteArray kDataLines = "D;240115103000.000;1;5\r\nD;240115104000.000;1;6\r\n";
// Rejected before any point was made.
const QString kRejected = QStringLiteral("QORV_Pier_SN3_240115_103000.000.csv");
const QByteArray kRejectedLines = "Date;Time;L\r\n;;m\r\n;;LVL\r\n";

class ImportJournalTest : public qorv::testing::CollectorTest {
protected:
    void SetUp() override {
        CollectorTest::SetUp();
        importDir = InProgramFolder(QStringLiteral("data/import"));
        journalDir = TDiskThread::JournalFolder(importDir);
        QDir().mkpath(importDir);
    }

    std::unique_ptr<TDiskThread> MakeThread(size_t sliceRecords = kImportSliceRecords,
                                            int mostQueuedRecords = 5 * kImportSliceRecords, bool start = false) {
        TDiskThreadSetup setup;
        setup.SliceRecords = sliceRecords;
        setup.MostQueuedRecords = mostQueuedRecords;
        setup.ImportDirectory = importDir;
        setup.PointQueue = &queue;
        setup.StableSeconds = 120;
        setup.StoreEvent = storeEvent;
        setup.Clock = [this] { return clock; };
        return std::make_unique<TDiskThread>(setup, start);
    }
    QStringList JournalFiles() const {
        return QDir(journalDir).entryList(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // What the store thread does: every record taken and committed, then the batch dropped.
    int StoreAll(int batches = -1) {
        int records = 0;
        for (; batches != 0; --batches) {
            const TPointQueue::THeadBatch head = queue.FirstBatch();
            if (head.Id == 0) {
                return records;
            }
            while (queue.TakeFromFirstBatch()) {
                ++records;
            }
        }
        queue.FirstBatch();  // settles the last one
        return records;
    }

    QString importDir, journalDir;
    std::shared_ptr<TAutoResetEvent> storeEvent = std::make_shared<TAutoResetEvent>();
    TPointQueue queue;
    TDateTime clock = EncodeDate(2024, 2, 1) + EncodeTime(12, 0, 0);
};

}  // namespace

TEST_F(ImportJournalTest, EntryLastsUntilTheBatchIsStoredAndNoValueIsQueuedTwice) {
    WriteFile(importDir + QLatin1Char('/') + kData, kDataLines);
    WriteFile(importDir + QLatin1Char('/') + kRejected, kRejectedLines);
    auto thread = MakeThread();

    thread->RunPass();
    EXPECT_EQ(JournalFiles(), QStringList{kData});
    EXPECT_EQ(queue.BatchCount(), 1);
    // The import file goes once stable; its entry stays for the batch still queued.
    clock += 200.0 / kSecondsPerDay;
    thread->RunPass();
    thread->RunPass();
    EXPECT_FALSE(QFileInfo::exists(importDir + QLatin1Char('/') + kData));
    EXPECT_EQ(JournalFiles(), QStringList{kData});

    EXPECT_EQ(StoreAll(), 2);
    EXPECT_TRUE(JournalFiles().isEmpty());
    // A restarted thread finds nothing to import again.
    thread = MakeThread();
    thread->RunPass();
    EXPECT_EQ(queue.BatchCount(), 0);
}

TEST_F(ImportJournalTest, EntriesLeftByACrashAreImportedOnceAtStart) {
    QDir().mkpath(journalDir + QStringLiteral("/1"));
    WriteFile(journalDir + QLatin1Char('/') + kData, kDataLines);
    WriteFile(journalDir + QStringLiteral("/1/") + kData, kDataLines.left(kDataLines.indexOf('\n') + 1));
    WriteFile(journalDir + QLatin1Char('/') + kRejected, kRejectedLines);
    auto thread = MakeThread();

    thread->RunPass();
    thread->RunPass();
    // The rejected one gave no batch and is gone; the others wait for their batches.
    EXPECT_EQ(queue.BatchCount(), 2);
    EXPECT_EQ(JournalFiles(), (QStringList{QStringLiteral("1"), kData}));
    EXPECT_TRUE(QDir(importDir).entryList(QDir::Files).isEmpty()) << "no archive or forward copies";
    EXPECT_EQ(StoreAll(), 3);
    EXPECT_TRUE(QDir(journalDir).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(journalDir + QStringLiteral("/1")).entryList(QDir::Files).isEmpty());
}

// 35 record lines of one value each, a minute apart.
QByteArray ManyRecordLines() {
    QByteArray lines;
    for (int minute = 0; minute < 35; ++minute) {
        lines += "D;24011510" + QByteArray::number(minute).rightJustified(2, '0') + "00.000;1;" +
                 QByteArray::number(minute) + "\r\n";
    }
    return lines;
}

TEST_F(ImportJournalTest, ALargeFileIsQueuedInSlicesAndItsEntryLastsUntilTheLastIsStored) {
    WriteFile(importDir + QLatin1Char('/') + kData, ManyRecordLines());
    auto thread = MakeThread(10);

    thread->RunPass();
    EXPECT_EQ(queue.BatchCount(), 4);
    EXPECT_EQ(queue.RecordCount(), 35);
    // The first slices stored (the last one may wait behind a failing one) leave the
    // entry: it still holds records that are only in memory.
    EXPECT_EQ(StoreAll(3), 30);
    EXPECT_EQ(JournalFiles(), QStringList{kData});
    EXPECT_EQ(StoreAll(), 5);
    EXPECT_TRUE(JournalFiles().isEmpty());
}

TEST_F(ImportJournalTest, AFileWhoseReadingTheStopCutsShortIsReadAgainWholeAtTheNextStart) {
    WriteFile(importDir + QLatin1Char('/') + kData, ManyRecordLines());
    // A queue that holds at most 15 records makes the reading wait for the store thread,
    // which never comes: the stop ends the wait.
    auto thread = MakeThread(10, 15, true);
    storeEvent->Pulse();
    for (int i = 0; i < 1000 && queue.RecordCount() < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread->Terminate();
    ASSERT_TRUE(thread->wait(10000));
    EXPECT_EQ(queue.RecordCount(), 20);
    // The shutdown saves what was queued, but the entry stays, also once those are stored.
    QStringList sources;
    std::deque<TPointBatch> saved = queue.TakeAll(&sources);
    EXPECT_EQ(saved.size(), 2u);
    EXPECT_TRUE(sources.isEmpty());
    EXPECT_EQ(JournalFiles(), QStringList{kData});

    // The next start: the import file itself is read again, whole.
    thread = MakeThread(10);
    thread->RunPass();
    EXPECT_EQ(StoreAll(), 35);
}
