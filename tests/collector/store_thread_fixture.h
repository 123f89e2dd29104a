/*
 * Gives store thread tests one TStoreThread wired to objects the fixture owns, so a test can look
 * at both ends. Points go in through Queue(), RunPass() works them off, and the results are read
 * back from the database, the displays, the ini file and the log file. The first call of Thread()
 * fixes the setup, so UseMessenger() and releaseMemory_ have to come before it.
 */
#pragma once

// The store thread on a test database, not started: tests drive it pass by pass on
// their own thread, with a station table, forwarding hosts, the two displays and,
// when asked for, a test messenger.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "collector/core/collector_files.h"
#include "collector/core/forward_hosts.h"
#include "collector/core/point_queue.h"
#include "collector/core/station_table.h"
#include "collector/core/store_thread.h"
#include "platform/ini_file.h"
#include "tests/collector/messenger_log.h"
#include "tests/collector/store_fixture.h"
#include "unattended/status_display.h"

namespace qorv::testing {

class StoreThreadTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // StoreErrorKey() and LogLines() read these two files, so a key or line left by an earlier
        // test would be counted here.
        QFile::remove(CollectorIniFileName());
        QFile::remove(CollectorLogFileName());
    }
    void TearDown() override {
        // The thread goes first: it was set up with the messenger handle and with plain pointers
        // to the queue and displays.
        thread_.reset();
        if (messengerHandle_) {
            _TerminateMessengerApi(messengerHandle_);
        }
        StoreTest::TearDown();
    }

    // Arguments count on the first call only; later calls return the same thread whatever they
    // pass. An empty connection string means the test database.
    TStoreThread& Thread(bool logActivity = false, const QString& connectionString = QString()) {
        if (!thread_) {
            TStoreThreadSetup setup;
            setup.Messenger = messengerHandle_;
            setup.ErrorDisplay = &errors_;
            setup.StatusDisplay = &status_;
            setup.ForwardHosts = &forwardHosts_;
            setup.StationTable = &stations_;
            setup.PointQueue = &queue_;
            setup.ImportDirectory = folder_.filePath("import");
            setup.PendingPointsFile = folder_.filePath("points.dat");
            setup.LogActivity = logActivity;
            setup.ConnectionString =
                connectionString.isEmpty() ? testDatabase->ConnectionString() : connectionString;
            setup.RetryPauseMs = 0;
            setup.ReleaseMemory = releaseMemory_;
            QDir().mkpath(setup.ImportDirectory);
            thread_ = std::make_unique<TStoreThread>(setup, false);
        }
        return *thread_;
    }
    // Stands in for the idle thread's release of memory when set before Thread().
    std::function<void(TVardelDatabase*)> releaseMemory_;

    void UseMessenger() {
        TestMessenger::Install();
        messenger_ = std::make_unique<TestMessenger>();
        ASSERT_EQ(_InitializeMessengerApi(&messengerHandle_, "QORVDataCollector"), 0);
    }

    void Queue(std::initializer_list<TPointRecord> points, const QString& sourceFile = QString()) {
        TPointBatch batch;
        // Elements of an initializer list are const and cannot be moved from, so each point is
        // copied into a record of its own.
        for (const TPointRecord& point : points) {
            batch.push_back(std::make_unique<TPointRecord>(point));
        }
        queue_.Add(std::move(batch), sourceFile);
    }
    // Runs passes until the queue is empty (bounded).
    void Drain(int mostPasses = 100) {
        // The bound ends the loop when the database stores nothing, so a caller that needs an
        // empty queue must check RecordCount() itself.
        for (int i = 0; i < mostPasses && queue_.RecordCount() > 0; ++i) {
            Thread().RunPass();
        }
        Thread().RunPass();  // drops the worked-off batch
    }
    QStringList Comments() {
        QStringList texts;
        TADOQuery query(db);
        query.SetSQL("SELECT * FROM COMMENTS ORDER BY TIMEOFCOMMENT");
        query.Open();
        for (; !query.Eof(); query.Next()) {
            texts << query.FieldByName("COMMENT")->AsString();
        }
        return texts;
    }
    // The default -99 tells a missing key from the -1 that stands there once an error is solved.
    int StoreErrorKey() { return CollectorIniFile().ReadInteger("SETTINGS", "StoreError", -99); }
    qsizetype LogLines() {
        QFile log(CollectorLogFileName());
        return log.open(QIODevice::ReadOnly) ? log.readAll().count('\n') : 0;
    }

    QTemporaryDir folder_;
    TPointQueue queue_;
    TStationTable stations_;
    TForwardHosts forwardHosts_;
    TStatusDisplay errors_;
    TStatusDisplay status_;
    std::unique_ptr<TestMessenger> messenger_;
    MESSENGERAPIHANDLE* messengerHandle_ = nullptr;
    // Declared last and so destroyed first, before the queue, tables and displays it points to.
    std::unique_ptr<TStoreThread> thread_;
};

}  // namespace qorv::testing
