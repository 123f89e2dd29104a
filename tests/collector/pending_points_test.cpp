/*
 * Checks the queue of points waiting to be stored and the file that carries them over a restart.
 * Saving empties the queue into the file; loading moves the file aside and queues its points, and
 * the aside file lives on until its batch is worked off or saved again. At each moment a point
 * should therefore be on disk somewhere, and come back once.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "collector/core/pending_points_file.h"
#include "collector/core/point_queue.h"
#include "tests/collector/collector_fixture.h"

namespace {

TPointBatch Batch(std::initializer_list<const char*> tags) {
    TPointBatch batch;
    for (const char* tag : tags) {
        auto record = std::make_unique<TPointRecord>();
        record->SerialNumber = "SN";
        record->Tag = QString::fromUtf8(tag);
        record->Time = EncodeDate(2024, 5, 1);
        batch.push_back(std::move(record));
    }
    return batch;
}

// Drains the queue. The last TakeFirst(), which finds nothing, also settles the record taken
// before it, so the batch's source file is deleted.
QStringList Tags(TPointQueue& queue) {
    QStringList tags;
    while (auto record = queue.TakeFirst()) {
        tags << record->Tag;
    }
    return tags;
}

class PendingPoints : public qorv::testing::CollectorTest {
protected:
    QString file() const { return InProgramFolder("points.dat"); }
};

}  // namespace

TEST(PointQueue, ConsumerTakesInOrderAndPutsFailuresBackAtTheEndOfTheirBatch) {
    TPointQueue queue;
    queue.Add(Batch({"a", "b", "c"}));
    // An empty batch is not queued: the counts below are 2 batches and 4 records.
    queue.Add(Batch({}));
    queue.Add(Batch({"d"}));
    EXPECT_EQ(queue.BatchCount(), 2);
    EXPECT_EQ(queue.RecordCount(), 4);

    auto first = queue.TakeFirst();
    EXPECT_EQ(first->Tag, "a");
    queue.PutBack(std::move(first));  // storing failed
    // "a" goes behind "c" but stays ahead of "d", so a failing record does not hold up its own
    // batch and does not slip into the next.
    EXPECT_EQ(Tags(queue), QStringList({"b", "c", "a", "d"}));
    EXPECT_EQ(queue.BatchCount(), 0);
    EXPECT_EQ(queue.TakeFirst(), nullptr);
}

// Two batches are saved as three lines and come back as one batch, because the file does not keep
// the batch borders.
TEST_F(PendingPoints, SavedQueueComesBackOnceAndItsFileGoesWhenTheBatchIsWorkedOff) {
    TPointQueue queue;
    queue.Add(Batch({"a", "b"}));
    queue.Add(Batch({"c"}));
    ASSERT_TRUE(SavePendingPoints(file(), queue));
    EXPECT_EQ(queue.BatchCount(), 0);
    EXPECT_EQ(ReadFile(file()).count('\n'), 3);

    TPointQueue reloaded;
    EXPECT_EQ(LoadPendingPoints(file(), reloaded), 3);
    EXPECT_EQ(reloaded.BatchCount(), 1);
    EXPECT_FALSE(QFile::exists(file()));
    const QStringList asides = PendingPointsAsideFiles(file());
    ASSERT_EQ(asides.size(), 1);  // kept while its points are only in memory

    // Taking a record does not yet mean that it was stored. The next take settles it, and until
    // then PutBack() can return it.
    auto a = reloaded.TakeFirst();
    reloaded.TakeFirst();
    auto c = reloaded.TakeFirst();  // the last one: its storing may still fail
    EXPECT_TRUE(QFile::exists(asides[0]));
    reloaded.PutBack(std::move(c));
    EXPECT_EQ(reloaded.TakeFirst()->Tag, "c");
    EXPECT_EQ(reloaded.TakeFirst(), nullptr);  // "c" dealt with: the batch is done
    EXPECT_FALSE(QFile::exists(asides[0]));

    TPointQueue again;
    EXPECT_EQ(LoadPendingPoints(file(), again), 0);
}

// The crashed queue is destroyed without a save, so its aside file remains and the next load finds
// all three points again. After "a" is settled, the save writes b, c and new, and only then may
// the aside file go.
TEST_F(PendingPoints, ACrashAfterTheReloadLosesNothingAndAStopSavesTheRestOnce) {
    TPointQueue first;
    first.Add(Batch({"a", "b", "c"}));
    ASSERT_TRUE(SavePendingPoints(file(), first));
    {
        TPointQueue crashed;  // the process dies with the points still queued
        EXPECT_EQ(LoadPendingPoints(file(), crashed), 3);
    }
    TPointQueue next;
    EXPECT_EQ(LoadPendingPoints(file(), next), 3);
    EXPECT_EQ(next.TakeFirst()->Tag, "a");  // stored
    next.SettleTakenRecords();              // by a store thread that ended in order
    next.Add(Batch({"new"}));
    ASSERT_TRUE(SavePendingPoints(file(), next));
    EXPECT_TRUE(PendingPointsAsideFiles(file()).isEmpty());

    TPointQueue last;
    EXPECT_EQ(LoadPendingPoints(file(), last), 3);
    EXPECT_EQ(Tags(last), QStringList({"b", "c", "new"}));
}

TEST_F(PendingPoints, SavingAppendsToWhatTheFileHolds) {
    // The old line must not run into the appended one, so saving has to supply the missing line
    // feed.
    WriteFile(file(), "SN;old;u;24/01/01 00:00:00;1");  // no final line feed
    TPointQueue queue;
    queue.Add(Batch({"new"}));
    ASSERT_TRUE(SavePendingPoints(file(), queue));
    TPointQueue reloaded;
    EXPECT_EQ(LoadPendingPoints(file(), reloaded), 2);
    EXPECT_EQ(Tags(reloaded), QStringList({"old", "new"}));
}

// The file without a number comes first, then ".1", then the current file, which is the order of
// their starts. A suffix that is not a number is neither loaded nor deleted.
TEST_F(PendingPoints, AsideFilesOfEarlierStartsAreQueuedFirstInOrder) {
    WriteFile(file() + ".loading.1", "SN;second;u;24/01/01 00:00:00;1\n");
    WriteFile(file() + ".loading", "SN;first;u;24/01/01 00:00:00;1\n");
    WriteFile(file() + ".loading.x", "SN;foreign;u;24/01/01 00:00:00;1\n");
    WriteFile(file(), "SN;latest;u;24/01/01 00:00:00;1\n\n");
    TPointQueue queue;
    // Three, because the blank line at the end of the current file gives no record.
    EXPECT_EQ(LoadPendingPoints(file(), queue), 3);
    EXPECT_EQ(queue.BatchCount(), 3);
    // ".loading" and ".loading.1" are taken, so the current file moves to the next free number.
    EXPECT_TRUE(QFile::exists(file() + ".loading.2"));
    EXPECT_EQ(Tags(queue), QStringList({"first", "second", "latest"}));
    EXPECT_EQ(PendingPointsAsideFiles(file()), QStringList());
    EXPECT_TRUE(QFile::exists(file() + ".loading.x"));
}

TEST_F(PendingPoints, MissingFileQueuesNothing) {
    TPointQueue queue;
    EXPECT_EQ(LoadPendingPoints(file(), queue), 0);
    EXPECT_EQ(queue.BatchCount(), 0);
    TPointQueue empty;
    EXPECT_TRUE(SavePendingPoints(file(), empty));
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(PendingPoints, AStopWhileTheStoreHoldsASliceKeepsThatBatchsSourceFile) {
    // The store thread took a slice of the first batch and is stuck in the database (a
    // locked table); the stop saves the queue without waiting for it.
    const QString held = InProgramFolder("held.txt");
    const QString other = InProgramFolder("other.txt");
    WriteFile(held, "held");
    WriteFile(other, "other");
    TPointQueue queue;
    queue.Add(Batch({"a", "b", "c"}), held);
    queue.Add(Batch({"d"}), other);
    ASSERT_EQ(queue.FirstBatch().Size, 3);
    // Takes "a" and neither puts it back nor settles it, as a store thread stuck in the database
    // would leave it.
    auto slice = queue.TakeFromFirstBatch();
    ASSERT_TRUE(slice);

    ASSERT_TRUE(SavePendingPoints(file(), queue));
    EXPECT_TRUE(QFileInfo::exists(held)) << "the slice's values live only there";
    EXPECT_FALSE(QFileInfo::exists(other)) << "its points are in the saved file";
    EXPECT_EQ(ReadFile(file()).count('\n'), 3);  // b, c and d

    // A store thread that ended in order settled its slices: the files may go.
    WriteFile(other, "other");
    // Only other.txt had to be written again, since the first save deleted it and left held.txt in
    // place.
    queue.Add(Batch({"e", "f"}), held);
    queue.Add(Batch({"g"}), other);
    queue.FirstBatch();
    auto taken = queue.TakeFromFirstBatch();
    // Returned and settled, so the save can write every point of the batch and no value depends on
    // held.txt any more.
    queue.PutBack(std::move(taken));
    queue.SettleTakenRecords();
    ASSERT_TRUE(SavePendingPoints(file(), queue));
    EXPECT_FALSE(QFileInfo::exists(held));
    EXPECT_FALSE(QFileInfo::exists(other));
}
