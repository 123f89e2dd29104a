#include "desktop/mainwindow/cleanup/cleanup_thread.h"

#include <QElapsedTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

struct TCleanupThread::State {
    std::atomic<bool> stop{false};
    std::atomic<int> statements{0};
    std::atomic<int> backendPid{0};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

namespace {

const QString kLocationZeroTags = QStringLiteral("SELECT TAGID FROM TAGS WHERE LOCID=0");

// A value as SQLite holds it in a date-time column: a text or a number.
bool IsSqliteStoredValue(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::QString:
        case QMetaType::Double:
        case QMetaType::LongLong:
        case QMetaType::Int:
            return true;
        default:
            return false;
    }
}

// The work of one thread; every object it uses is its own.
void Run(const std::shared_ptr<TCleanupThread::State>& state, const TCleanupThread::Options& options) {
    std::unique_ptr<TVardelDatabase> database =
        options.Connect ? options.Connect() : std::make_unique<TVardelDatabase>();
    QElapsedTimer opening;
    opening.start();
    while (!database->OpenDatabase() && !state->stop && opening.elapsed() < options.OpenWindowMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options.OpenRetryPauseMs));
    }
    TADOQuery query(database.get());
    query.CommandTimeout = options.StatementTimeout;
    try {
        if (database->Connected() && database->Dialect == kDialectPostgreSQL) {
            query.SetSQL(QStringLiteral("SELECT pg_backend_pid()"));
            query.Open();
            state->backendPid = query.Fields(0)->AsInteger();
        }
        while (!state->stop) {
            query.SetSQL(QStringLiteral("SELECT MIN(TIMEOFMEASUREMENT) as minTime FROM measurements WHERE TAGID IN (") +
                         kLocationZeroTags + QLatin1Char(')'));
            query.Open();
            const bool none = query.Eof() || query.Fields(0)->IsNull();
            const TDateTime day = none ? 0 : query.Fields(0)->AsDateTime();
            // SQLite compares its date-time texts as texts: a time written by another tool
            // in another form ("2026-12-17 09:00:00", without milliseconds) sorts before
            // the stored form of the same time, and a day count before every text. The
            // oldest time is bound as it is stored, so that its rows are among those
            // deleted.
            const QVariant oldest = none ? QVariant() : query.Fields(0)->Value();
            query.Close();
            if (day <= 0) {
                query.SetSQL(QStringLiteral("DELETE FROM TAGS WHERE LOCID=0"));
                query.ExecSQL();
                ++state->statements;
                break;
            }
            query.SetSQL(QStringLiteral("DELETE FROM MEASUREMENTS WHERE TIMEOFMEASUREMENT>=:startTime AND "
                                        "TIMEOFMEASUREMENT<=:endTime AND TAGID IN (") +
                         kLocationZeroTags + QLatin1Char(')'));
            if (database->Dialect == kDialectSQLite && IsSqliteStoredValue(oldest)) {
                SetQueryParam(query.Parameters, QStringLiteral("startTime"), oldest, false, 0);
            } else {
                SetQueryParam(query.Parameters, QStringLiteral("startTime"), day, true, 0);
            }
            SetQueryParam(query.Parameters, QStringLiteral("endTime"), day + 1, true, 0);
            const int deleted = query.ExecSQL();
            ++state->statements;
            if (deleted <= 0) {
                // The next pass would start from the same oldest time: what is left goes
                // with a later clean-up rather than with a thread that never ends.
                break;
            }
            std::this_thread::yield();
        }
    } catch (const EDatabaseError&) {
        // Ends silently: what is left goes with a later clean-up.
    }
    query.Close();
    state->backendPid = 0;
    database->Close();
}

}  // namespace

TCleanupThread::TCleanupThread(Options options) : state_(std::make_shared<State>()) {
    std::thread([state = state_, options = std::move(options)] {
        Run(state, options);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->ended.notify_all();
    }).detach();
}

TCleanupThread::~TCleanupThread() {
    RequestStop();
    Wait(kStopWaitMs);
}

void TCleanupThread::RequestStop(TVardelDatabase* connection) {
    state_->stop = true;
    const int pid = state_->backendPid;
    if (pid > 0 && connection && connection->Connected() && connection->Dialect == kDialectPostgreSQL) {
        try {
            TADOQuery cancel(connection);
            cancel.SetSQL(QStringLiteral("SELECT pg_cancel_backend(:pid)"));
            SetQueryParam(cancel.Parameters, QStringLiteral("pid"), pid, false, 0);
            cancel.Open();
        } catch (const EDatabaseError&) {
        }
    }
}

bool TCleanupThread::Wait(int milliseconds) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return state_->done; });
}

bool TCleanupThread::Finished() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->done;
}

int TCleanupThread::Statements() const {
    return state_->statements;
}

void TCleanupThread::Start(std::unique_ptr<TCleanupThread>& slot, TVardelDatabase* mainConnection, Options options) {
    if (slot) {
        slot->RequestStop(mainConnection);
        slot->Wait(kStopWaitMs);
        slot.reset();
    }
    slot = std::make_unique<TCleanupThread>(std::move(options));
}
