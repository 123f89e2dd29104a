// Points per second stored through StoreTagValue in batches of 1000 per transaction, as
// the data collector's store thread stores them:
// - plain: 300 tags, every tag a value per second of data (the tags share their times,
//   as loggers sampling on the same clock do);
// - calculated: every point a value of one of the two inputs of a calculated tag, so
//   each is followed by one calculation and its stored result.
// On SQLite (a file in WAL mode with durable commits, as every program opens it) and,
// when QORV_TEST_PG holds a connection string, on PostgreSQL in a database made for
// the run. The last lines summarise the figures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "datastore/sql/connection.h"
#include "datastore/schema/database_check.h"
#include "datastore/sql/dialect.h"
#include "datastore/common/program_names.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/tag_value_store.h"
#include "datastore/values/value_batch.h"
#include "platform/process.h"

namespace {

constexpr int kPlainTags = 300;
constexpr int kPointsPerBatch = 1000;
constexpr int kFirstInput = 1001;
constexpr int kCalculatedTag = 1003;

std::unique_ptr<TVardelDatabase> Connect(const QString& connectionString) {
    auto database = std::make_unique<TVardelDatabase>();
    database->UserName.clear();
    database->Password.clear();
    database->SetConnectionString(connectionString);
    if (!database->OpenDatabase()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(connectionString),
                     qPrintable(database->LastError));
        return nullptr;
    }
    return database;
}

// Replaces (or appends) one key of a connection string.
QString WithKey(const QString& connectionString, const QString& key, const QString& value) {
    QStringList parts;
    for (const QString& part : connectionString.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!part.trimmed().startsWith(key + QLatin1Char('='), Qt::CaseInsensitive)) {
            parts.append(part);
        }
    }
    parts.append(key + QLatin1Char('=') + value);
    return parts.join(QLatin1Char(';')) + QLatin1Char(';');
}

// A fresh database with the whole schema, the plain tags and the calculated tag.
class TBenchDatabase {
public:
    explicit TBenchDatabase(bool postgres) {
        if (!postgres) {
            folder_ =
                std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qorv-bench-XXXXXX"));
            connectionString_ =
                QStringLiteral("Provider=SQLite;Data Source=%1/bench.db;").arg(folder_->path());
            name_ = "SQLite (file, WAL, synchronous=FULL)";
        } else {
            server_ = QString::fromLocal8Bit(qgetenv("QORV_TEST_PG")).trimmed();
            catalog_ = QStringLiteral("qorv_bench_%1").arg(::getpid());
            if (auto admin = Connect(server_)) {
                admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS ") + catalog_);
                admin->Execute(QStringLiteral("CREATE DATABASE ") + catalog_);
            }
            connectionString_ = WithKey(server_, QStringLiteral("Initial Catalog"), catalog_);
            name_ = "PostgreSQL";
        }
        database_ = Connect(connectionString_);
        if (database_ && !CheckDatabase(database_.get())) {
            std::fprintf(stderr, "schema: %s\n", qPrintable(database_->LastError));
            database_.reset();
        }
        if (database_) {
            AddTags();
        }
    }

    ~TBenchDatabase() {
        database_.reset();
        if (!catalog_.isEmpty()) {
            if (auto admin = Connect(server_)) {
                admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(catalog_));
            }
        }
    }

    TVardelDatabase* Database() const { return database_.get(); }
    const char* Name() const { return name_; }

private:
    void AddTag(int tagId, int inputRefCount, const QString& script) {
        TADOQuery* query = NewQuery(database_.get(), false);
        query->SetSQL(
            QStringLiteral("INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGTYPE, MINRANGE, MAXRANGE, FACTOR, "
                           "%1, FACTORMODE, CNVTABLEID, LOGFLAGS, MAXAGE, INPUTREFCNT, CALCDISABLED, "
                           "CALCMODE, CALCWINDOW, MEDIANSPAN, CALCSCRIPT) VALUES (:id, 101, :code, 0, 0, "
                           "1000, 1, 0, 0, 0, 0, 0, :refs, 0, 0, 0, 100, :script)")
                .arg(SqlName(database_->Dialect, QStringLiteral("OFFSET"))));
        SetQueryParam(query->Parameters, QStringLiteral("id"), tagId, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("code"), QStringLiteral("T%1").arg(tagId), false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("refs"), inputRefCount, false, 0);
        SetBlobParam(query->Parameters, QStringLiteral("script"), script.toUtf8());
        query->ExecSQL();
        FreeQuery(database_.get(), query);
    }

    void AddTags() {
        database_->BeginTrans();
        for (int tagId = 1; tagId <= kPlainTags; ++tagId) {
            AddTag(tagId, 0, QString());
        }
        AddTag(kFirstInput, 1, QString());
        AddTag(kFirstInput + 1, 1, QString());
        AddTag(kCalculatedTag, 0, QStringLiteral("return aInputData[0][2] + aInputData[1][2];"));
        for (int order = 0; order < 2; ++order) {
            database_->Execute(
                QStringLiteral("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID, ORDERNR) VALUES (%1, %2, %3)")
                    .arg(kCalculatedTag)
                    .arg(kFirstInput + order)
                    .arg(order + 1));
        }
        database_->CommitTrans();
    }

    std::unique_ptr<QTemporaryDir> folder_;
    QString server_;
    QString catalog_;
    QString connectionString_;
    const char* name_ = "";
    std::unique_ptr<TVardelDatabase> database_;
};

struct TFigure {
    std::string label;
    double pointsPerSecond;
};
std::vector<TFigure> figures;

// Stores batches of 1000 points while the benchmark runs: the tags from `firstTag` in
// turn, one second of data passing every `tagsPerSecond` points.
void StoreBatches(benchmark::State& state, TBenchDatabase& bench, const std::string& label, int firstTag,
                  int tagsPerSecond) {
    TVardelDatabase* database = bench.Database();
    if (!database) {
        state.SkipWithError("no database");
        return;
    }
    const TDateTime base = EncodeDate(2024, 1, 1);
    static long long nextPoint = 0;
    long long stored = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        TValueBatch batch(database);
        for (int i = 0; i < kPointsPerBatch; ++i, ++nextPoint) {
            const int tagId = firstTag + static_cast<int>(nextPoint % tagsPerSecond);
            const TDateTime time = base + static_cast<double>(nextPoint / tagsPerSecond) / 86400.0;
            if (!StoreTagValue(database, tagId, time, static_cast<double>(nextPoint % 977), false, 1)) {
                state.SkipWithError(qPrintable(database->LastError));
                return;
            }
        }
        if (!batch.Commit()) {
            state.SkipWithError(qPrintable(database->LastError));
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        stored += kPointsPerBatch;
    }
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(stored), benchmark::Counter::kIsRate);
    if (seconds <= 0) {
        return;
    }
    // The benchmark runs its function more than once; the last run counts.
    for (TFigure& figure : figures) {
        if (figure.label == label) {
            figure.pointsPerSecond = stored / seconds;
            return;
        }
    }
    figures.push_back({label, stored / seconds});
}

void Register(TBenchDatabase& bench) {
    const std::string backend = bench.Name();
    benchmark::RegisterBenchmark(("PlainTags/" + backend).c_str(),
                                 [&bench, backend](benchmark::State& state) {
                                     StoreBatches(state, bench,
                                                  backend + ", " + std::to_string(kPlainTags) + " plain tags",
                                                  1, kPlainTags);
                                 })
        ->UseRealTime()
        ->MinTime(3.0)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        ("CalculatedTag/" + backend).c_str(),
        [&bench, backend](benchmark::State& state) {
            StoreBatches(state, bench, backend + ", 2 inputs of a calculated tag (one calculation per point)",
                         kFirstInput, 2);
        })
        ->UseRealTime()
        ->MinTime(3.0)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    QCoreApplication application(argc, argv);
    InitRegistryAndServiceNames();
    benchmark::Initialize(&argc, argv);

    std::vector<std::unique_ptr<TBenchDatabase>> databases;
    databases.push_back(std::make_unique<TBenchDatabase>(false));
    if (!qgetenv("QORV_TEST_PG").trimmed().isEmpty()) {
        databases.push_back(std::make_unique<TBenchDatabase>(true));
    }
    for (auto& bench : databases) {
        Register(*bench);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nStored through StoreTagValue, batches of %d points per transaction:\n", kPointsPerBatch);
    for (const TFigure& figure : figures) {
        std::printf("  %8.0f points/s  %s\n", figure.pointsPerSecond, figure.label.c_str());
    }
    return 0;
}
