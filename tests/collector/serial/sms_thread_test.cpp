// The SMS collector against a scripted modem: what it queues, what it deletes, and when.
#include <gtest/gtest.h>

#include "collector/core/auto_reset_event.h"
#include "collector/core/collector_files.h"
#include "collector/core/pending_points_file.h"
#include "collector/core/point_queue.h"
#include "tests/collector/serial/sms_examples.h"
#include "unattended/status_display.h"
#include "collector/transports/serial/sms_thread.h"
#include "tests/collector/collector_fixture.h"
#include "tests/support/scripted_modem.h"

namespace {

using qorv::testing::ScriptedModem;

// "S2 3203241200 I015\rT 1": day 32.
const QByteArray kImpossibleDay =
    "07913396050066F0040B913346617089F6000042503121000040165319682683CD64B4980C06032561B15A830A8A01";
// "S9 1503241200 I015\rT 4.5 5.5" in 8-bit coding.
const QByteArray kEightBit =
    "07913396050066F0040B913346617089F60004425031210000401C5339203135303332343132303020493031350D5420342E3520"
    "352E35";

class SmsThreadTest : public qorv::testing::CollectorTest {
protected:
    void SetUp() override {
        CollectorTest::SetUp();
        collectEvent_ = CreateNamedEvent(QLatin1String(kCollectEventName));
        storeEvent_ = CreateNamedEvent(QLatin1String(kStoreEventName));
    }

    std::unique_ptr<TSmsThread> StartThread(const QString& portName) {
        TSmsThreadSetup setup;
        setup.PortName = portName;
        setup.ErrorDisplay = &errors_;
        setup.PointQueue = &queue_;
        setup.PendingPointsFile = PendingFile();
        setup.ImportDirectory = InProgramFolder(QStringLiteral("import"));
        setup.Timeouts = TSmsTimeouts{300, 300};
        return std::make_unique<TSmsThread>(std::move(setup));
    }

    void Stop(TSmsThread& thread) {
        thread.Terminate();
        EXPECT_TRUE(ServeUntil([&] {
            collectEvent_->Pulse();
            return !thread.Running();
        }));
    }

    QString PendingFile() const { return InProgramFolder(QStringLiteral("QORVDataCollector.dat")); }

    std::shared_ptr<TAutoResetEvent> collectEvent_;
    std::shared_ptr<TAutoResetEvent> storeEvent_;
    TStatusDisplay errors_;
    TPointQueue queue_;
};

TEST_F(SmsThreadTest, MessageLeavesTheModemOnlyAfterItsPointsAreQueuedOrItIsKept) {
    ScriptedModem modem;
    modem.Store(1, 0, kSmsPartExample, 50);
    modem.Store(2, 0, kImpossibleDay, 39);
    modem.Store(3, 1, kSmsPartExample.left(60), 50);  // cut short: cannot be decoded
    modem.Store(4, 1, kEightBit, 47);
    modem.Store(5, 2, kEightBit, 47);  // a stored outgoing message is none of ours
    struct TAtDelete {
        int index, batches, filesOnDisk, kept;
    };
    const QDir rejected(InProgramFolder(QStringLiteral("import-rejected")));
    QList<TAtDelete> deletes;
    modem.OnDelete([&](int index) {
        deletes.append({index, queue_.BatchCount(), static_cast<int>(PendingPointsAsideFiles(PendingFile()).size()),
                        static_cast<int>(rejected.entryList(QDir::Files).size())});
    });

    auto thread = StartThread(modem.DevicePath());
    ASSERT_TRUE(ServeUntil([&] { return errors_.Count() == 1; }));

    // The good messages are queued and deleted one by one; the bad ones are kept, then
    // deleted, so that they neither fill the SIM nor vanish.
    ASSERT_EQ(deletes.size(), 4);
    const int expected[4][4] = {{1, 1, 1, 0}, {2, 1, 1, 1}, {3, 1, 1, 2}, {4, 2, 2, 2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(deletes[i].index, expected[i][0]);
        EXPECT_EQ(deletes[i].batches, expected[i][1]);
        EXPECT_EQ(deletes[i].filesOnDisk, expected[i][2]);
        EXPECT_EQ(deletes[i].kept, expected[i][3]) << "kept before it left the modem: " << expected[i][0];
    }
    EXPECT_EQ(modem.StoredIndexes(), QList<int>{5});
    EXPECT_EQ(queue_.BatchCount(), 2);
    EXPECT_EQ(queue_.RecordCount(), 4 + 3);
    EXPECT_TRUE(errors_.Lines().value(0).contains(QStringLiteral("SMS message 3 cannot be decoded")))
        << errors_.Lines().value(0).toStdString();
    QByteArray keptContent;
    for (const QString& name : rejected.entryList(QDir::Files)) {
        keptContent += ReadFile(rejected.filePath(name)) + '\n';
    }
    EXPECT_TRUE(keptContent.contains("S2 3203241200 I015")) << keptContent.toStdString();
    EXPECT_TRUE(keptContent.contains("+CMGL: 3,1")) << keptContent.toStdString();
    // Each failure of the pass leaves a trace, not only the last one.
    const QByteArray log = ReadFile(CollectorLogFileName());
    EXPECT_EQ(log.count("Input not imported: SMS message "), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("SmsCollector: Error: SMS message 3 cannot be decoded")) << log.toStdString();
    EXPECT_TRUE(log.contains("SmsCollector: Invalid start time \"3203241200\" in SMS from S2")) << log.toStdString();

    // The next pass finds nothing left to fail.
    collectEvent_->Pulse();
    ASSERT_TRUE(ServeUntil([&] { return modem.CountOf("AT+CMGL=4") == 2 && modem.CountOf("ATZ") == 2; }));
    Stop(*thread);
    EXPECT_EQ(modem.StoredIndexes(), QList<int>{5});
    EXPECT_EQ(queue_.BatchCount(), 2);
    EXPECT_EQ(errors_.Count(), 1);  // one run of failures, one line

    // Had the collector died now, the next start would queue the same points again.
    TPointQueue afterCrash;
    EXPECT_EQ(LoadPendingPoints(PendingFile(), afterCrash), 4 + 3);
    EXPECT_EQ(afterCrash.BatchCount(), 2);
}

TEST_F(SmsThreadTest, PortThatWillNotOpenFailsThePass) {
    const QString missing = InProgramFolder(QStringLiteral("no-such-tty"));
    auto thread = StartThread(missing);
    ASSERT_TRUE(ServeUntil([&] { return errors_.Count() == 1; }));
    Stop(*thread);
    EXPECT_TRUE(errors_.Lines().value(0).endsWith(QStringLiteral(" Failed to open communication port: ") + missing));
}

}  // namespace
