// Points per second stored through StoreTagValue in batches of 1000 per transaction, as
// the data collector's store thread stores them, each figure beside a baseline measured
// in the same run:
// - plain: 300 tags, every tag a value per second of data (the tags share their times,
//   as loggers sampling on the same clock do); baseline on SQLite a plain loop of the
//   same statements over SQLite's own C API, on PostgreSQL COPY of the same rows;
// - growth: the same after kGrowthRows rows are stored (QORV_BENCH_GROWTH_ROWS, default
//   10 million), against the empty table; and a one-day read of one tag;
// - calculated: every point a value of one of the two inputs of a calculated tag with
//   100,000 rows stored per input, so each is followed by one calculation and its
//   stored result.
// On SQLite (a file in WAL mode with durable commits, as every program opens it) and,
// when QORV_TEST_PG holds a connection string, on PostgreSQL in a database made for
// the run. With QORV_BENCH_KEEP_DIR set the grown database stays (a file in that folder,
// a server database qorv_bench_kept_grown) and later runs go on storing into it. Every
// benchmark runs three times over the same databases; the last lines
// give each figure's median beside those of the runs.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datastore/common/program_names.h"
#include "datastore/schema/database_check.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/measurement_writer.h"
#include "datastore/values/tag_value_store.h"
#include "datastore/values/value_batch.h"
#include "bench/support/bench_database.h"
#include "platform/process.h"

namespace {

constexpr int kPlainTags = 300;
constexpr int kPointsPerBatch = 1000;
constexpr int kFirstInput = 1001;
constexpr int kCalculatedTag = 1003;
constexpr int kInputHistoryRows = 100000;
constexpr int kDayReads = 50;

long long GrowthRows() {
    bool ok = false;
    const long long rows = qEnvironmentVariable("QORV_BENCH_GROWTH_ROWS").toLongLong(&ok);
    return ok && rows >= 0 ? rows : 10000000;
}

TDateTime Base() {
    return EncodeDate(2024, 1, 1);
}

// The OLE DB form's keys, upper-cased.
QHash<QString, QString> Keys(const QString& connectionString) {
    QHash<QString, QString> keys;
    for (const QString& part : connectionString.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int equals = part.indexOf(QLatin1Char('='));
        if (equals > 0) {
            keys.insert(part.left(equals).trimmed().toUpper(), part.mid(equals + 1).trimmed());
        }
    }
    return keys;
}

// The n-th point of the plain tags: every tag a value per second.
struct TPoint {
    int tagId;
    TDateTime time;
    double value;
};
TPoint PlainPoint(long long n, int firstTag, int tags) {
    return {firstTag + static_cast<int>(n % tags), Base() + static_cast<double>(n / tags) / 86400.0,
            static_cast<double>(n % 977)};
}

// A fresh database with the whole schema, the plain tags and the calculated tag.
class TBenchDatabase : public qorv::bench::TBenchDatabase {
public:
    TBenchDatabase(bool postgres, const char* role, bool kept = false)
        : qorv::bench::TBenchDatabase(postgres, role, kept) {
        if (Database() && !HasTags()) {
            AddTags();
        }
    }

    // The point after the newest one a plain tag from `firstTag` holds at or after
    // Base() (a kept database's earlier runs), 0 for none.
    long long NextStoredPoint(int firstTag, int tags) {
        TADOQuery* query = NewQuery(Database(), true);
        query->SetSQL(QStringLiteral("SELECT MAX(TIMEOFMEASUREMENT) AS newest FROM MEASUREMENTS WHERE TAGID=:tagId "
                                     "AND TIMEOFMEASUREMENT>=:base"));
        SetQueryParam(query->Parameters, QStringLiteral("tagId"), firstTag, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("base"), Base(), true, 0);
        query->Open();
        long long next = 0;
        if (!query->Eof() && !query->Fields(0)->IsNull()) {
            next = (std::llround((query->Fields(0)->AsDateTime() - Base()) * 86400.0) + 1) * tags;
        }
        FreeQuery(Database(), query);
        return next;
    }

    // History rows in the database's own bulk form, ending before Base().
    bool Prefill(int firstTag, int tags, long long rows) {
        return qorv::bench::TBenchDatabase::Prefill(firstTag, tags, rows, Base());
    }

private:
    bool HasTags() {
        TADOQuery* query = NewQuery(Database(), true);
        query->SetSQL(QStringLiteral("SELECT COUNT(*) FROM TAGS"));
        query->Open();
        const bool some = !query->Eof() && query->Fields(0)->AsInteger() > 0;
        FreeQuery(Database(), query);
        return some;
    }

    void AddTag(int tagId, int inputRefCount, const QString& script) {
        TADOQuery* query = NewQuery(Database(), false);
        query->SetSQL(
            QStringLiteral("INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGTYPE, MINRANGE, MAXRANGE, FACTOR, "
                           "%1, FACTORMODE, CNVTABLEID, LOGFLAGS, MAXAGE, INPUTREFCNT, CALCDISABLED, "
                           "CALCMODE, CALCWINDOW, MEDIANSPAN, CALCSCRIPT) VALUES (:id, 101, :code, 0, 0, "
                           "1000, 1, 0, 0, 0, 0, 0, :refs, 0, 0, 0, 100, :script)")
                .arg(SqlName(Database()->Dialect, QStringLiteral("OFFSET"))));
        SetQueryParam(query->Parameters, QStringLiteral("id"), tagId, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("code"), QStringLiteral("T%1").arg(tagId), false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("refs"), inputRefCount, false, 0);
        SetBlobParam(query->Parameters, QStringLiteral("script"), script.toUtf8());
        query->ExecSQL();
        FreeQuery(Database(), query);
    }

    void AddTags() {
        Database()->BeginTrans();
        for (int tagId = 1; tagId <= kPlainTags; ++tagId) {
            AddTag(tagId, 0, QString());
        }
        AddTag(kFirstInput, 1, QString());
        AddTag(kFirstInput + 1, 1, QString());
        AddTag(kCalculatedTag, 0, QStringLiteral("return aInputData[0][2] + aInputData[1][2];"));
        for (int order = 0; order < 2; ++order) {
            Database()->Execute(
                QStringLiteral("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID, ORDERNR) VALUES (%1, %2, %3)")
                    .arg(kCalculatedTag)
                    .arg(kFirstInput + order)
                    .arg(order + 1));
        }
        Database()->CommitTrans();
    }

};

// Each benchmark runs kRepetitions times; the summary gives each figure's median. Only
// runs of the full length count: the benchmark library first runs a function with fewer
// iterations to learn how many fill the minimum time, then runs every repetition with
// that count. A time threshold would also drop repetitions that ran faster than the first.
constexpr int kRepetitions = 3;
constexpr double kMinSeconds = 3.0;

struct TFigure {
    std::string label;
    std::vector<double> runs;
    benchmark::IterationCount iterations = 0;
};
std::vector<TFigure> figures;

void Record(const std::string& label, double value, benchmark::IterationCount iterations) {
    for (TFigure& figure : figures) {
        if (figure.label != label) {
            continue;
        }
        if (iterations > figure.iterations) {
            figure.runs.clear();  // runs that only sized the count
            figure.iterations = iterations;
        }
        if (iterations == figure.iterations) {
            figure.runs.push_back(value);
        }
        return;
    }
    figures.push_back({label, {value}, iterations});
}

double MedianOf(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double FigureOf(const std::string& label) {
    for (const TFigure& figure : figures) {
        if (figure.label == label) {
            return MedianOf(figure.runs);
        }
    }
    return 0;
}

// Where each store benchmark goes on: its function runs several times, and each run
// stores points not stored before.
long long& NextPoint(const std::string& label) {
    static std::map<std::string, long long> next;
    return next[label];
}

// Runs `batch` (which stores kPointsPerBatch points) while the benchmark runs and
// records points per second under `label`.
template <class Batch>
void MeasureBatches(benchmark::State& state, const std::string& label, Batch batch) {
    long long stored = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        QString error;
        if (!batch(error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        stored += kPointsPerBatch;
    }
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(stored), benchmark::Counter::kIsRate);
    if (seconds > 0) {
        Record(label, stored / seconds, state.max_iterations);
    }
}

// Stores batches through the data store: the tags from `firstTag` in turn, one second
// of data passing every `tagsPerSecond` points.
void StoreBatches(benchmark::State& state, TBenchDatabase& bench, const std::string& label, int firstTag,
                  int tagsPerSecond) {
    TVardelDatabase* database = bench.Database();
    if (!database) {
        state.SkipWithError("no database");
        return;
    }
    long long& next = NextPoint(label);
    if (next == 0 && bench.Kept()) {
        next = bench.NextStoredPoint(firstTag, tagsPerSecond);
    }
    MeasureBatches(state, label, [&](QString& error) {
        TValueBatch batch(database);
        for (int i = 0; i < kPointsPerBatch; ++i, ++next) {
            const TPoint point = PlainPoint(next, firstTag, tagsPerSecond);
            if (!StoreTagValue(database, point.tagId, point.time, point.value, false, 1)) {
                error = database->LastError;
                return false;
            }
        }
        if (!batch.Commit()) {
            error = database->LastError;
            return false;
        }
        return true;
    });
}

// The baseline on SQLite: the statements the store runs for new values (an insert per
// point, the update of each tag's recent row per batch) in a plain loop over SQLite's
// own C API, on a file opened with the programs' settings. The recent rows exist before
// the first batch, as they do in the store's file after its first, so each update writes.
void SqliteLoopBatches(benchmark::State& state, TBenchDatabase& bench, const std::string& label) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(bench.File().toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the baseline file");
        sqlite3_close(handle);
        return;
    }
    sqlite3_exec(handle,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-65536; "
                 "PRAGMA wal_autocheckpoint=10000",
                 nullptr, nullptr, nullptr);
    const QByteArray before = SqlDateTimeText(Base() - 1).toLatin1();
    const QByteArray addRecent =
        QByteArrayLiteral("INSERT INTO RECENTVALUES (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) SELECT TAGID, '") +
        before + QByteArrayLiteral("', 0 FROM TAGS WHERE TAGID<=") + QByteArray::number(kPlainTags) +
        QByteArrayLiteral(" AND TAGID NOT IN (SELECT TAGID FROM RECENTVALUES)");
    sqlite3_exec(handle, addRecent.constData(), nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* recent = nullptr;
    sqlite3_prepare_v2(handle,
                       "INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (?,?,?)", -1,
                       &insert, nullptr);
    sqlite3_prepare_v2(handle,
                       "UPDATE RECENTVALUES SET TIMEOFMEASUREMENT=?, MEASUREDVALUE=? WHERE TAGID=? AND "
                       "(TIMEOFMEASUREMENT<=? OR TIMEOFMEASUREMENT>?)",
                       -1, &recent, nullptr);
    const QByteArray future = SqlDateTimeText(Base() + 3650).toLatin1();
    long long& next = NextPoint(label);
    MeasureBatches(state, label, [&](QString& error) {
        bool ok = sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        QHash<int, TPoint> last;
        for (int i = 0; ok && i < kPointsPerBatch; ++i, ++next) {
            const TPoint point = PlainPoint(next, 1, kPlainTags);
            const QByteArray time = SqlDateTimeText(point.time).toLatin1();
            sqlite3_bind_int(insert, 1, point.tagId);
            sqlite3_bind_text(insert, 2, time.constData(), time.size(), SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 3, point.value);
            ok = sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
            last.insert(point.tagId, point);
        }
        for (auto it = last.cbegin(); ok && it != last.cend(); ++it) {
            const QByteArray time = SqlDateTimeText(it->time).toLatin1();
            sqlite3_bind_text(recent, 1, time.constData(), time.size(), SQLITE_TRANSIENT);
            sqlite3_bind_double(recent, 2, it->value);
            sqlite3_bind_int(recent, 3, it->tagId);
            sqlite3_bind_text(recent, 4, time.constData(), time.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(recent, 5, future.constData(), future.size(), SQLITE_TRANSIENT);
            ok = sqlite3_step(recent) == SQLITE_DONE && sqlite3_changes(handle) == 1;
            sqlite3_reset(recent);
        }
        ok = ok && sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok) {
            error = QString::fromUtf8(sqlite3_errmsg(handle));
        }
        return ok;
    });
    sqlite3_finalize(insert);
    sqlite3_finalize(recent);
    sqlite3_close(handle);
}

// The baseline on PostgreSQL: COPY of the same rows, one transaction per batch.
void PostgresCopyBatches(benchmark::State& state, TBenchDatabase& bench, const std::string& label) {
    const QHash<QString, QString> keys = Keys(bench.ConnectionString());
    QString host = keys.value(QStringLiteral("DATA SOURCE"));
    QString port = QStringLiteral("5432");
    if (const int colon = host.lastIndexOf(QLatin1Char(':')); colon > 0) {
        port = host.mid(colon + 1);
        host = host.left(colon);
    }
    const QString info = QStringLiteral("host='%1' port='%2' dbname='%3' user='%4' password='%5'")
                             .arg(host, port, keys.value(QStringLiteral("INITIAL CATALOG")),
                                  keys.value(QStringLiteral("USER ID")), keys.value(QStringLiteral("PASSWORD")));
    PGconn* connection = PQconnectdb(info.toUtf8().constData());
    if (PQstatus(connection) != CONNECTION_OK) {
        state.SkipWithError(PQerrorMessage(connection));
        PQfinish(connection);
        return;
    }
    const auto run = [connection](const char* sql, ExecStatusType expected) {
        PGresult* result = PQexec(connection, sql);
        const bool ok = PQresultStatus(result) == expected;
        PQclear(result);
        return ok;
    };
    long long& next = NextPoint(label);
    MeasureBatches(state, label, [&](QString& error) {
        bool ok = run("BEGIN", PGRES_COMMAND_OK) &&
                  run("COPY MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) FROM STDIN", PGRES_COPY_IN);
        QByteArray rows;
        for (int i = 0; i < kPointsPerBatch; ++i, ++next) {
            const TPoint point = PlainPoint(next, 1, kPlainTags);
            rows += QByteArray::number(point.tagId) + '\t' + SqlDateTimeText(point.time).toLatin1() + '\t' +
                    QByteArray::number(point.value, 'g', 17) + '\n';
        }
        ok = ok && PQputCopyData(connection, rows.constData(), rows.size()) == 1 &&
             PQputCopyEnd(connection, nullptr) == 1;
        PGresult* result = PQgetResult(connection);
        ok = ok && PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        while ((result = PQgetResult(connection))) {
            PQclear(result);
        }
        ok = ok && run("COMMIT", PGRES_COMMAND_OK);
        if (!ok) {
            error = QString::fromUtf8(PQerrorMessage(connection));
            run("ROLLBACK", PGRES_COMMAND_OK);
        }
        return ok;
    });
    PQfinish(connection);
}

// Reads one day of one tag (1440 rows of minute values) through the query layer; the
// mean time of a read in milliseconds is recorded under `label`.
void ReadDays(benchmark::State& state, TBenchDatabase& bench, const std::string& label) {
    TVardelDatabase* database = bench.Database();
    if (!database) {
        state.SkipWithError("no database");
        return;
    }
    double milliseconds = 0;
    long long reads = 0;
    long long rows = 0;
    for (auto _ : state) {
        for (int i = 0; i < kDayReads; ++i) {
            const int tagId = 1 + (i * 37) % kPlainTags;
            const TDateTime start = Base() - 2 - i % 10;
            const auto started = std::chrono::steady_clock::now();
            TADOQuery* query = NewQuery(database, true);
            query->SetSQL(QStringLiteral("SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS"
                                         " WHERE TAGID=:tagId AND TIMEOFMEASUREMENT>=:startOfPeriod AND "
                                         "TIMEOFMEASUREMENT<:endOfPeriod ORDER BY TIMEOFMEASUREMENT"));
            SetQueryParam(query->Parameters, QStringLiteral("tagId"), tagId, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("startOfPeriod"), start, true, 0);
            SetQueryParam(query->Parameters, QStringLiteral("endOfPeriod"), start + 1, true, 0);
            query->Open();
            for (; !query->Eof(); query->Next()) {
                query->Fields(1)->AsFloat();
                ++rows;
            }
            FreeQuery(database, query);
            milliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            ++reads;
        }
    }
    state.counters["rows/read"] = reads ? static_cast<double>(rows) / reads : 0;
    if (reads) {
        Record(label, milliseconds / reads, state.max_iterations);
    }
}

struct TBackend {
    std::unique_ptr<TBenchDatabase> store;     // plain and calculated tags
    std::unique_ptr<TBenchDatabase> baseline;  // the database's own bulk path
    std::unique_ptr<TBenchDatabase> grown;     // plain tags after GrowthRows()
};

std::string PlainLabel(const TBenchDatabase& bench) {
    return bench.Name() + ", " + std::to_string(kPlainTags) + " plain tags";
}

void Register(TBackend& backend) {
    TBenchDatabase& store = *backend.store;
    const std::string name = store.Name();
    const auto add = [](const std::string& title, auto function) {
        benchmark::RegisterBenchmark(title.c_str(), function)->UseRealTime()->MinTime(kMinSeconds)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
    };
    add("PlainTags/" + name, [&store](benchmark::State& state) {
        StoreBatches(state, store, PlainLabel(store), 1, kPlainTags);
    });
    TBenchDatabase& baseline = *backend.baseline;
    add("Baseline/" + name, [&baseline](benchmark::State& state) {
        if (baseline.Postgres()) {
            PostgresCopyBatches(state, baseline, baseline.Name() + " COPY of the same rows");
        } else {
            SqliteLoopBatches(state, baseline, baseline.Name() + " C API loop of the same statements");
        }
    });
    TBenchDatabase& grown = *backend.grown;
    add("PlainTagsGrown/" + name, [&grown](benchmark::State& state) {
        StoreBatches(state, grown, PlainLabel(grown) + " after the prefill", 1, kPlainTags);
    });
    add("DayRead/" + name, [&grown](benchmark::State& state) {
        ReadDays(state, grown, grown.Name() + " one-day read of one tag (ms)");
    });
    add("CalculatedTag/" + name, [&store](benchmark::State& state) {
        StoreBatches(state, store, store.Name() + ", 2 inputs of a calculated tag (one calculation per point)",
                     kFirstInput, 2);
    });
}

void PrintRatio(const std::string& what, double figure, double baseline, double target) {
    if (figure <= 0 || baseline <= 0) {
        return;
    }
    std::printf("  %-58s %9.0f  vs %9.0f  = %.2fx (target %.2fx)\n", what.c_str(), figure, baseline,
                figure / baseline, target);
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    QCoreApplication application(argc, argv);
    InitRegistryAndServiceNames();
    benchmark::Initialize(&argc, argv);

    const long long growthRows = GrowthRows();
    std::vector<bool> kinds{false};
    if (!qgetenv("QORV_TEST_PG").trimmed().isEmpty()) {
        kinds.push_back(true);
    }
    std::vector<TBackend> backends;
    for (const bool postgres : kinds) {
        TBackend backend;
        backend.store = std::make_unique<TBenchDatabase>(postgres, "store");
        backend.baseline = std::make_unique<TBenchDatabase>(postgres, "baseline");
        backend.grown = std::make_unique<TBenchDatabase>(postgres, "grown", true);
        std::fprintf(stderr, "%s: storing %lld rows before the growth case...\n", backend.store->Name().c_str(),
                     growthRows);
        if (!backend.store->Prefill(kFirstInput, 2, 2LL * kInputHistoryRows) ||
            !backend.grown->Prefill(1, kPlainTags, growthRows)) {
            return 1;
        }
        backends.push_back(std::move(backend));
    }
    for (TBackend& backend : backends) {
        Register(backend);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nPoints/s stored through StoreTagValue, batches of %d points per transaction, beside the "
                "baselines of the same run:\n",
                kPointsPerBatch);
    std::printf("(medians of %d runs, each run's figure in brackets)\n", kRepetitions);
    for (const TFigure& figure : figures) {
        QStringList rounds;
        for (const double value : figure.runs) {
            rounds << QString::number(value, 'f', 2);
        }
        std::printf("  %10.2f  %s  [%s]\n", MedianOf(figure.runs), figure.label.c_str(),
                    qPrintable(rounds.join(QStringLiteral(", "))));
    }
    std::printf("\nRatios:\n");
    for (const TBackend& backend : backends) {
        const TBenchDatabase& store = *backend.store;
        const std::string plain = PlainLabel(store);
        const std::string baseline = store.Postgres() ? store.Name() + " COPY of the same rows"
                                                      : store.Name() + " C API loop of the same statements";
        PrintRatio(plain + " / " + (store.Postgres() ? "COPY" : "C API loop"), FigureOf(plain), FigureOf(baseline),
                   store.Postgres() ? 0.7 : 0.8);
        PrintRatio(plain + " after " + std::to_string(growthRows) + " rows / empty",
                   FigureOf(PlainLabel(*backend.grown) + " after the prefill"), FigureOf(plain), 0.8);
    }
    return 0;
}
