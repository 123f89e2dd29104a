/*
 * Tests the collector's core with its worker threads replaced by fakes that wait on the real
 * events. Factories in the options build the fakes and note the order, while quits, restarts and
 * folder scans are recorded instead of carried out. FormCreate reads the INI file, loads the saved
 * queue and stations and starts the threads; FormDestroy wakes and joins them and saves both
 * tables. The tests vary what lies between these two calls. The last one checks the status list by
 * itself.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <atomic>
#include <mutex>

#include "collector/core/auto_reset_event.h"
#include "collector/core/collector_core.h"
#include "collector/core/connection_threads.h"
#include "collector/core/point_queue.h"
#include "collector/core/station_table.h"
#include "unattended/status_display.h"
#include "collector/core/worker_thread.h"
#include "datastore/common/utilities.h"
#include "tests/collector/collector_fixture.h"
#include "tests/collector/messenger_log.h"

using qorv::testing::TestMessenger;

namespace {

// A worker that waits on its event (a minute at a time) until it is asked to end; a
// stuck one ignores the request until the test lets it go.
class FakeWorker : public TWorkerThread {
public:
    FakeWorker(std::shared_ptr<TAutoResetEvent> event, const std::atomic<bool>* stuck = nullptr)
        : event_(std::move(event)), stuck_(stuck) {
        // Comes after both members are set, since the new thread may enter Execute at once and
        // uses them there.
        Start();
    }
    // Like the TCP server, which is freed without a stop request, it ends on destruction.
    ~FakeWorker() override {
        // The order matters: flag, pulse, join. Pulsed before the flag is set, the thread could
        // wake, see no request and wait for another minute. The join has to happen here, while the
        // members Execute uses still exist.
        Terminate();
        event_->Pulse();
        wait();
    }

protected:
    void Execute() override {
        // An ordinary worker leaves once it is terminated. A stuck one also needs its flag
        // cleared, and since nobody pulses the event for that, it looks every 10 ms.
        while (!Terminated() || (stuck_ && stuck_->load())) {
            event_->WaitFor(stuck_ ? 10 : 60000);
        }
    }

private:
    // Shared with the core, so the event lives as long as either needs it. The flag below belongs
    // to the fixture, which has to outlive the worker.
    std::shared_ptr<TAutoResetEvent> event_;
    const std::atomic<bool>* stuck_;
};

// One entry per factory call, in the order of the calls. Whether a status display existed is noted
// at that moment.
struct Created {
    TCollectorCore::ThreadSlot slot;
    bool hasStatusDisplay;
};

class CollectorCore : public qorv::testing::CollectorTest {
protected:
    // The probe is set through a free function and not on a core, so it would carry over into the
    // next test.
    void TearDown() override { SetMemoryProbe({}); }

    // Options whose factories make fake workers and note what they were given.
    TCollectorCore::Options Options(bool serviceMode = false) {
        TCollectorCore::Options options;
        options.ServiceMode = serviceMode;
        // The blank in the path is deliberate: the restart line has to put the program in quotes.
        options.ProgramFile = "/opt/q w/QORVDataCollector";
        options.Quit = [this](int code) { quits.push_back(code); };
        options.Restart = [this](const QString& line) { restarts.push_back(line); };
        // Every slot gets a factory, so the settings alone decide which are called, and each call
        // leaves an entry in created.
        for (int slot = 0; slot < TCollectorCore::ThreadSlotCount; ++slot) {
            // The slot is captured by value, because the loop variable is gone when the core calls
            // the factory. stuckSlot is read only at that call, so it has to be set before
            // FormCreate.
            options.Factories.Create[slot] = [this, slot](TCollectorCore& core) {
                created.push_back({TCollectorCore::ThreadSlot(slot), core.ThreadStatusDisplay() != nullptr});
                // The store and disk threads wait on one event and the others on a second, so a
                // stop has to wake both groups.
                const bool storeSide =
                    slot == TCollectorCore::StoreThread || slot == TCollectorCore::DiskThread;
                return std::make_unique<FakeWorker>(storeSide ? core.StoreEvent() : core.CollectEvent(),
                                                    slot == stuckSlot ? &stuck : nullptr);
            };
        }
        options.Factories.ScanConfigTransferDir = [this](TCollectorCore&) { ++scans; };
        return options;
    }

    std::vector<Created> created;
    std::vector<int> quits;
    std::vector<QString> restarts;
    int scans = 0;
    // -1 matches no slot. The flag below starts as true but has an effect only on a worker that
    // was given its address.
    int stuckSlot = -1;
    std::atomic<bool> stuck{true};
};

// Everything but the tag is fixed, so that the same tags written twice give the same bytes in the
// .dat file.
std::unique_ptr<TPointRecord> Point(const QString& tag) {
    auto record = std::make_unique<TPointRecord>();
    record->SerialNumber = "SN1";
    record->Tag = tag;
    record->Time = EncodeDate(2024, 6, 1);
    record->Value = 1.25;
    return record;
}

}  // namespace

TEST_F(CollectorCore, StartsTheThreadsTheSettingsAskForInOrder) {
    WriteIni(QStringLiteral("[SETTINGS]\nimportdir=%1/in\ntcp=5100\npophost=mail\narchive=0\n")
                 .arg(ProgramFolder())
                 .toUtf8());
    // Made before FormCreate, which decides there and then which threads to start.
    QDir().mkpath(InProgramFolder("in/Fwd2Host"));
    TCollectorCore core(Options(/*serviceMode=*/true));
    core.FormCreate();
    std::vector<TCollectorCore::ThreadSlot> order;
    for (const Created& c : created) {
        order.push_back(c.slot);
        // In service mode only the forwarder shows status lines.
        EXPECT_EQ(c.hasStatusDisplay, false) << c.slot;
    }
    // Creation order is compared as a whole, so a missing, additional or swapped thread fails the
    // test.
    EXPECT_EQ(order,
              (std::vector<TCollectorCore::ThreadSlot>{
                  TCollectorCore::StoreThread, TCollectorCore::DiskThread, TCollectorCore::ForwardThread,
                  TCollectorCore::TcpServer, TCollectorCore::PopThread}));
    EXPECT_EQ(core.RunningThreadCount(), 5);
    EXPECT_EQ(core.ConfigTransferDir(), ProgramFolder() + "/ConfigTransfer");
    EXPECT_EQ(scans, 1);  // once at start, with TCP on
    // True means that all threads ended within the time allowed. Their slots are empty afterwards,
    // and Thread returns null for them.
    EXPECT_TRUE(core.FormDestroy());
    EXPECT_EQ(core.RunningThreadCount(), 0);
    EXPECT_EQ(core.Thread(TCollectorCore::StoreThread), nullptr);
}

TEST_F(CollectorCore, WithoutTcpNoConfigurationTransferScan) {
    // A negative port counts as TCP switched off: there is no scan, neither at the start nor on a
    // timer tick, and no folder is made.
    WriteIni("[SETTINGS]\ntcp=-37\n");
    TCollectorCore core(Options());
    core.FormCreate();
    core.MemTimerTimer();
    EXPECT_EQ(scans, 0);
    EXPECT_EQ(core.ConfigTransferDir(), "");
    EXPECT_FALSE(QDir(InProgramFolder("ConfigTransfer")).exists());
}

TEST_F(CollectorCore, StopWakesWaitingThreadsAtOnce) {
    WriteIni("[SETTINGS]\ntcp=5100\npophost=mail\ncom=/dev/null\n");
    TCollectorCore core(Options());
    core.FormCreate();
    // Guards the time check below, which would pass trivially if no threads were running.
    ASSERT_GE(core.RunningThreadCount(), 4);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(core.FormDestroy());
    // Five seconds leave room for a slow machine and are still far below the 60 that a missed
    // wake-up would cost.
    EXPECT_LT(clock.elapsed(), 5000);  // the workers wait a minute unless woken
    EXPECT_TRUE(core.Closing());
}

TEST_F(CollectorCore, ShutdownWaitIsBoundedAndStillSavesTheQueue) {
    WriteIni("[SETTINGS]\narchive=0\n");
    // The disk thread will ignore the stop request, so the wait has to run into the limit of 300
    // ms.
    stuckSlot = TCollectorCore::DiskThread;
    auto options = Options();
    options.StopTimeoutMs = 300;
    // Held by pointer so that the core can be freed at a chosen point, after the stuck worker has
    // ended.
    auto core = std::make_unique<TCollectorCore>(std::move(options));
    core->FormCreate();
    TPointBatch batch;
    batch.push_back(Point("T1"));
    core->PointQueue().Add(std::move(batch));

    QElapsedTimer clock;
    clock.start();
    // False reports that a thread was still running when the time was up. The queue and the
    // stations are written all the same.
    EXPECT_FALSE(core->FormDestroy());
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(ReadFile(CollectorProgramPath() + ".dat").contains("SN1;T1;"));
    EXPECT_TRUE(QFile::exists(CollectorProgramPath() + ".lst"));

    stuck = false;  // let it end, so the test process can free it
    // The worker sees the cleared flag within 10 ms. Freeing the core before the count is 0 would
    // pull it away from a live thread.
    ASSERT_TRUE(ServeUntil([&] { return core->RunningThreadCount() == 0; }));
    core.reset();
}

TEST_F(CollectorCore, QueueAndStationsSurviveAStopAndARestartUnchanged) {
    WriteIni("[SETTINGS]\ntcpuser=logger\ntcppsw=lpw\n[TCP2FTP]\nfwd=ftp://h/in;3;fu;fp\n");
    {
        // The inner block ends the first core before the second one reads the files it wrote.
        TCollectorCore first(Options());
        first.FormCreate();
        TPointBatch a;
        a.push_back(Point("A1"));
        a.push_back(Point("A2"));
        // Two batches, to see that the order holds across them.
        TPointBatch b;
        b.push_back(Point("B1"));
        first.PointQueue().Add(std::move(a));
        first.PointQueue().Add(std::move(b));
        TStationConnection connection;
        TStationLink* entry = nullptr;
        QString key;
        first.StationTable().UpdateStationLink(connection, "SN1", "Hill", 3600, "logger", "lpw", 0, &entry,
                                               key);
        first.StationTable().WithLinks([](TStationLinks& links) {
            auto old = std::make_unique<TStationLink>("SN-OLD");
            // 32 days without a call makes this station old enough to be missing after the
            // restart.
            old->NextCall = Now() - 32;
            links.push_back(std::move(old));
        });
        EXPECT_EQ(first.StationTable().Count(), 3);  // fwd, SN1, SN-OLD
        ASSERT_TRUE(first.FormDestroy());
    }
    const QByteArray points = ReadFile(CollectorProgramPath() + ".dat");
    const QByteArray stations = ReadFile(CollectorProgramPath() + ".lst");
    {
        TCollectorCore second(Options());
        second.FormCreate();
        EXPECT_FALSE(QFile::exists(CollectorProgramPath() + ".dat"));
        // Both batches come back as one, with the points still in the order A1, A2, B1.
        EXPECT_EQ(second.PointQueue().BatchCount(), 1);
        QStringList tags;
        // TakeFirst returns null once the queue is empty, which ends the loop.
        while (auto record = second.PointQueue().TakeFirst()) {
            tags << record->Tag;
            EXPECT_DOUBLE_EQ(record->Value, 1.25);
        }
        EXPECT_EQ(tags, QStringList({"A1", "A2", "B1"}));
        // The loop above emptied the queue. The same points go back in so that the second stop has
        // the same content to save.
        for (const QString& tag : tags) {
            TPointBatch batch;
            batch.push_back(Point(tag));
            second.PointQueue().Add(std::move(batch));
        }
        int forwarding = 0;
        QString hill;
        second.StationTable().WithLinks([&](TStationLinks& links) {
            for (auto& link : links) {
                // Exactly one forwarding entry means that the station was not added twice, once
                // from the INI file and once from the stations file.
                forwarding += link->ForwardMode >= 2 ? 1 : 0;
                if (link->SerialNumber == "SN1") {
                    hill = link->StationName + "/" + link->User + "/" + link->Password;
                }
            }
        });
        EXPECT_EQ(second.StationTable().Count(), 2);  // the old station was dropped
        EXPECT_EQ(forwarding, 1);                     // from the INI file, not the stations file
        EXPECT_EQ(hill, "Hill/logger/lpw");
        ASSERT_TRUE(second.FormDestroy());
    }
    EXPECT_EQ(ReadFile(CollectorProgramPath() + ".dat"), points);
    // The points are compared byte for byte, the stations by their number of lines.
    EXPECT_EQ(ReadFile(CollectorProgramPath() + ".lst").count('\n'), stations.count('\n'));
}

TEST_F(CollectorCore, MemoryGuardExitsWithCodeOneAndRestartsOnlyOutsideServiceMode) {
    // Both modes run the same steps and differ in the restart alone. The records are cleared
    // because the fixture lives through both rounds.
    for (bool serviceMode : {false, true}) {
        SCOPED_TRACE(serviceMode ? "service" : "window program");
        quits.clear();
        restarts.clear();
        TestMessenger::Install();
        TestMessenger messenger;
        // 1100 MiB is above the limit of 1024 MiB that the next test sits on exactly.
        SetMemoryProbe([] { return std::uint64_t(1100) * 1024 * 1024; });
        TCollectorCore core(Options(serviceMode));
        core.FormCreate();  // checks once at start
        EXPECT_EQ(core.ExitCode(), 1);
        EXPECT_EQ(quits, std::vector<int>{1});
        core.MemTimerTimer();
        // The second check finds the process just as large but does not ask to quit again.
        EXPECT_EQ(quits.size(), 1u);
        EXPECT_TRUE(core.FormDestroy());
        if (serviceMode) {
            // As a service the program starts no successor itself; the exit code of 1 is the same
            // in both modes.
            EXPECT_TRUE(restarts.empty());
        } else {
            EXPECT_EQ(restarts, std::vector<QString>{"\"/opt/q w/QORVDataCollector\""});
        }
        QStringList hints;
        for (const auto& hint : qorv::testing::Hints(messenger)) {
            hints << hint.Value("eventtext");
        }
        // The memory message stands between start and stop, so the early end still goes through
        // the normal shutdown.
        EXPECT_EQ(hints, QStringList({"Application started", "Application terminated to release memory!",
                                      "Application stopped"}));
    }
}

TEST_F(CollectorCore, SmallProcessKeepsRunning) {
    SetMemoryProbe([] { return std::uint64_t(1024) * 1024 * 1024; });  // at the limit, not above
    TCollectorCore core(Options());
    core.FormCreate();
    EXPECT_EQ(core.ExitCode(), 0);
    EXPECT_TRUE(quits.empty());
    EXPECT_TRUE(core.FormDestroy());
    EXPECT_TRUE(restarts.empty());
}

// A connection thread uses the station table until it ends, so it has to be joined before that
// table is written.
TEST_F(CollectorCore, ConnectionThreadsAreWokenAndJoinedBeforeTheTablesAreSaved) {
    TCollectorCore core(Options());
    core.FormCreate();
    int sockets[2];
    // A connected pair takes the place of a peer: the thread reads at one end, and nothing is ever
    // sent from the other.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    std::atomic<bool> ended{false};
    TStationTable& table = core.StationTable();
    // The descriptor is copied while the table and the flag are used by reference, so both have to
    // outlive the thread.
    QThread* conversation = QThread::create([&, fd = sockets[0]] {
        char byte;
        ::recv(fd, &byte, 1, 0);  // blocks until the socket is shut down
        // Holds the thread back after it wakes. A shutdown that woke it without joining it would
        // return while ended is still false.
        QThread::msleep(50);
        table.SetTunnelRequest("none", "x");  // still uses the table after waking
        ended = true;
    });
    // The second argument is the wake-up call. Shutting down the socket makes the blocked recv
    // return, which setting a flag could not do.
    core.ConnectionThreads().Start(conversation, [fd = sockets[0]] { ::shutdown(fd, SHUT_RDWR); });
    EXPECT_EQ(core.ConnectionThreads().Running(), 1);
    EXPECT_TRUE(core.FormDestroy());
    EXPECT_TRUE(ended);
    EXPECT_EQ(core.ConnectionThreads().Running(), 0);
    ::close(sockets[0]);
    ::close(sockets[1]);
}

TEST_F(CollectorCore, EveryInsertKeepsTheStatusListBoundedAndOnOneLine) {
    TStatusDisplay display;
    // Exactly 512 lines are still allowed; trimming starts with the next one.
    for (int i = 0; i < 512; ++i) {
        display.InsertLineAndTrim(QString::number(i));
    }
    EXPECT_EQ(display.Count(), 512);
    display.InsertLineAndTrim("last");  // any writer trims, not only the disk and store threads
    // The new line and the 256 newest old ones, 511 down to 256, are kept. Cutting to half means
    // that not every further insert has to trim.
    EXPECT_EQ(display.Count(), 257);
    EXPECT_EQ(display.Lines().first(), "last");
    EXPECT_EQ(display.Lines().last(), "256");
    for (int i = 0; i < 5000; ++i) {
        display.InsertLineAndTrim("refused");
    }
    // The count moves between the trimmed size and the limit, so the upper bound is checked and
    // not an exact number.
    EXPECT_LE(display.Count(), TStatusDisplay::kTrimAbove);

    // A peer's text with a line break, an escape or a zero byte stays one line.
    display.InsertLineAndTrim(QStringLiteral("ZELVO(123\r\n2024-01-01 00:00:00 forged\x1b[2J\0x) supplied"));
    // Each control character becomes one blank, hence two for the line break. The text after the
    // zero byte is kept as well.
    EXPECT_EQ(display.Lines().first(), "ZELVO(123  2024-01-01 00:00:00 forged [2J x) supplied");
    EXPECT_TRUE(
        StatusLine("x").contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d x$")));
}
