/*
 * Spreads the queries of one picture over the calling thread and a few helper threads.
 * CanReadSideBySide judges by the connection and the statements whether that is possible;
 * ReadSideBySide then lets the threads draw query numbers from a shared counter and put each
 * result or exception into the slot of its number. keep() is called only after the helpers are
 * joined, so it runs on the calling thread and in query order. A second counter, shared by the
 * process, limits the helpers of pictures read at once.
 */
#include "reportengine/charts/side_by_side_reads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/stored_run_bounds.h"

namespace {

constexpr int kMostHelpersPerPicture = 3;
constexpr int kMostHelpersInProcess = 4;
// A helper's SQLite page cache: it reads each row once, in key order.
constexpr int kHelperCacheKiB = 2048;

std::atomic<int>& HelpersInProcess() {
    static std::atomic<int> helpers{0};
    return helpers;
}

// Takes up to `wanted` of the process's helper places; the number taken.
int TakeHelperPlaces(int wanted) {
    std::atomic<int>& helpers = HelpersInProcess();
    int taken = 0;
    while (taken < wanted) {
        int now = helpers.load();
        if (now >= kMostHelpersInProcess) {
            break;
        }
        // The place counts as taken only if the number is still the one tested above; otherwise
        // the loop loads and tests again, so two threads cannot both get the last place.
        if (helpers.compare_exchange_weak(now, now + 1)) {
            ++taken;
        }
    }
    return taken;
}

bool IsPlainSelect(const QString& sql) {
    const QString text = sql.trimmed();
    // The character after the keyword must not continue a word: "SELECT*" passes, "SELECTED" and a
    // statement starting with WITH do not.
    return text.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive) &&
           (text.size() == 6 || !(text[6].isLetterOrNumber() || text[6] == QLatin1Char('_')));
}

struct TQueryOutcome {
    std::optional<TChartQueryPoints> points;
    std::exception_ptr failure;
};

}  // namespace

bool CanReadSideBySide(TVardelDatabase* connection, const QList<TChartQueryText>& queries,
                       const QList<QList<int>>& seriesOfQuery, const TChartQueryRun& run) {
    if (queries.size() < 2 || run.PictureWidth <= 0 || !connection ||
        connection->ConnectionString().isEmpty() || connection->InTransaction() ||
        (connection->Dialect != kDialectSQLite && connection->Dialect != kDialectPostgreSQL)) {
        return false;
    }
    QList<int> fed;
    for (int n = 0; n < queries.size(); ++n) {
        if (!IsPlainSelect(queries[n].Sql)) {
            return false;
        }
        for (int index : seriesOfQuery.value(n)) {
            if (fed.contains(index)) {
                return false;
            }
            fed.append(index);
        }
    }
    return true;
}

void ReadSideBySide(TVardelDatabase* connection, int count,
                    const std::function<TChartQueryPoints(TVardelDatabase* reader, int n)>& read,
                    const std::function<void(const TChartQueryPoints&)>& keep) {
    // Sized before any thread starts and never resized; each number is drawn once, so no two
    // threads write to one slot and no lock is needed.
    std::vector<TQueryOutcome> outcomes(static_cast<size_t>(count));
    std::atomic<int> next{0};
    const auto work = [&](TVardelDatabase* reader) {
        for (int n = next++; n < count; n = next++) {
            try {
                outcomes[n].points = read(reader, n);
            } catch (...) {
                outcomes[n].failure = std::current_exception();
            }
        }
    };
    const QString connectionString = connection->ConnectionString();
    const bool readOnly = connection->ReadOnly;
    // The caller reads as well: two queries ask for one helper, five queries for three.
    const int helpers = TakeHelperPlaces(std::min(kMostHelpersPerPicture, count - 1));
    // A helper opens, uses and closes its connection on its own thread; its runs stop
    // with the caller's (the client leaving).
    const std::shared_ptr<TStoredRunCancel> cancel = stored_runs::CurrentCancel();
    const auto helper = [&] {
        {
            const TStoredRunCancelScope cancelScope(cancel);
            TVardelDatabase reader;
            reader.SetConnectionString(connectionString);
            // A file opened read-only (read-only media, a file not to be touched) is read so here too.
            reader.ReadOnly = readOnly;
            if (reader.OpenDatabase()) {
                if (reader.Dialect == kDialectSQLite) {
                    // The cache size only saves memory, so the queries are read even when setting
                    // it fails.
                    try {
                        reader.Execute(QStringLiteral("PRAGMA cache_size=-%1").arg(kHelperCacheKiB));
                    } catch (...) {
                    }
                }
                work(&reader);
            }
        }
        --HelpersInProcess();
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(helper);
        } catch (const std::system_error&) {
            // No thread to be had: the places not taken up go back, the rest is read here.
            HelpersInProcess() -= helpers - i;
            break;
        }
    }
    // With no helper place free, or no helper able to connect, this call alone reads every query.
    work(connection);
    // The helpers use the locals of this function by reference, so it must not go on to throw or
    // return before they have ended.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (TQueryOutcome& outcome : outcomes) {
        if (outcome.failure) {
            std::rethrow_exception(outcome.failure);
        }
        if (outcome.points) {
            keep(*outcome.points);
        }
    }
}
