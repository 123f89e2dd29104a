// The data import wizard's work on a large file: 100,000 rows of 10 columns
// (QORV_BENCH_IMPORT_ROWS) read, previewed and imported into 10 new tags in one run, on
// SQLite and, when QORV_TEST_PG holds a connection string, on PostgreSQL. The import run
// is printed beside the baseline of the same run: as many values stored through the
// data store alone (StoreTagValue in batches of 1000, as bench/store_values stores
// them), target at most 1.5 times its time. Reading and the preview are printed beside.
#include <QCoreApplication>
#include <QTemporaryFile>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "bench/support/bench_database.h"
#include "datastore/common/program_names.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/tag_value_store.h"
#include "datastore/values/value_batch.h"
#include "desktop/datatools/import/file_properties.h"
#include "desktop/datatools/import/import_preview.h"
#include "desktop/datatools/import/import_reader.h"
#include "desktop/datatools/import/import_run.h"
#include "desktop/datatools/import/import_lines.h"
#include "desktop/datatools/import/stored_import_properties.h"
#include "platform/process.h"

namespace {

// Generates a text file in memory, writes it to a temporary file and passes it through the
// importer's stages, timing each stage on its own. One settings object and one reader serve the
// bare reading pass, the preview and the import run, so all three work on the same file under the
// same rules. The baseline then computes the same times and values arithmetically and stores them
// in a second database, so neither run writes into tables the other has filled. A stage that fails
// prints its reason and ends the run for that database before any figures appear.
constexpr int kImportColumns = 10;
constexpr int kStoreBatch = 1000;
constexpr int kImportLocation = 101;

int ImportRows() {
    bool ok = false;
    // An unset variable reads as an empty string, which fails the conversion just as "abc" does;
    // those, zero and negative numbers all give 100000 rows.
    const int rows = qEnvironmentVariable("QORV_BENCH_IMPORT_ROWS").toInt(&ok);
    return ok && rows > 0 ? rows : 100000;
}

// The work's success comes back through `ok` and the return value is the elapsed time, so callers
// must test `ok` before using the seconds.
double Seconds(const std::function<bool()>& work, bool& ok) {
    const auto started = std::chrono::steady_clock::now();
    ok = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// A semicolon file with a names row, comma decimals and a value per second.
QByteArray SampleFile(int rows) {
    QByteArray text = "Time";
    for (int column = 1; column <= kImportColumns; ++column)
        text += ";C" + QByteArray::number(column);
    text += "\r\n";
    const TDateTime start = EncodeDate(2025, 1, 1);
    for (int row = 0; row < rows; ++row) {
        // Times count in days, so one row adds 1/86400: row 86400 is 02/01/2025 00:00:00, and the
        // default row count runs into a second day.
        text += FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), start + row / 86400.0).toLatin1();
        // Row 1234, column 3 is written as 237,5 (234 + 3, then the half). The baseline loop
        // repeats this formula as a number, so change both together.
        for (int column = 1; column <= kImportColumns; ++column)
            text += ';' + QByteArray::number(row % 1000 + column) + ",5";
        text += "\r\n";
    }
    return text;
}

// These settings must match what SampleFile writes: the separator, the time format, and names in
// row 1 with records from row 2.
FileProperties* ImportSettings(FileProperties& properties) {
    properties.DecimalSeparator = ',';
    properties.DateTimeFormat = QStringLiteral("dd/mm/yyyy hh:nn:ss");
    properties.NamesRow = 1;
    properties.FirstRecordRow = 2;
    for (int column = 1; column <= kImportColumns; ++column) {
        const QString name = QStringLiteral("C%1").arg(column);
        // The time takes the first field, so C1 is field 2 and C10 is field 11.
        properties.AddTag(0, QString(), column + 1, 8, name, name, QStringLiteral("m"), 1, 0, 0, 0);
    }
    return &properties;
}

bool AddLocation(TVardelDatabase* database) {
    try {
        database->Execute(QStringLiteral("INSERT INTO LOCATIONS (LOCID, PARENTLOCID, LOCCODE, LOCNAME) "
                                         "VALUES (%1, 2, 'IMPORT', 'Import')").arg(kImportLocation));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "location: %s\n", error.what());
        return false;
    }
    ReadLocationImportProperties(database, kImportLocation);  // adds the column
    return true;
}

// The baseline's tags: plain tags without conversion.
bool AddPlainTags(TVardelDatabase* database) {
    try {
        for (int tagId = 1; tagId <= kImportColumns; ++tagId) {
            // `arg` replaces every %1 at once, so tag 3 gets both TAGID 3 and code T3. The
            // baseline relies on these ids being equal to the column numbers.
            database->Execute(QStringLiteral("INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGTYPE, FACTOR, FACTORMODE, "
                                             "CNVTABLEID, MAXAGE, INPUTREFCNT) VALUES (%1, %2, 'T%1', 0, 1, 0, 0, 0, 0)")
                                  .arg(tagId)
                                  .arg(kImportLocation));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tags: %s\n", error.what());
        return false;
    }
    return true;
}

void RunOn(bool postgres) {
    qorv::bench::TBenchDatabase imported(postgres, "import");
    qorv::bench::TBenchDatabase stored(postgres, "store");
    TVardelDatabase* database = imported.Database();
    // The order matters: both databases are tested for null before use, and the location must
    // exist before the tags that refer to it. Only the baseline's database gets tags here.
    if (!database || !stored.Database() || !AddLocation(database) || !AddLocation(stored.Database()) ||
        !AddPlainTags(stored.Database()))
        return;
    const int rows = ImportRows();
    const QByteArray file = SampleFile(rows);
    bool ok = false;

    QTemporaryFile sample;
    // The flush is needed because the importer opens the file by name, and bytes still in this
    // object's buffer would be missing there.
    if (!sample.open() || sample.write(file) != file.size() || !sample.flush()) {
        std::fprintf(stderr, "sample file: %s\n", qPrintable(sample.errorString()));
        return;
    }
    TImportLines lines;
    FileProperties properties;
    ImportSettings(properties);
    TImportReader reader;
    reader.SetSource(&properties, &lines);
    reader.DateParser.SetFormat(properties.DateTimeFormat);
    const double reading = Seconds(
        [&] {
            QString reason;
            if (!lines.Open(sample.fileName(), reason))
                return false;
            int records = 0;
            for (QString record = reader.FirstRecord(); !record.isEmpty(); record = reader.NextRecord()) {
                TDateTime time;
                bool present;
                double value;
                if (!reader.RecordTimestamp(record, time))
                    return false;
                // The values are dropped, since only the cost of decoding each field counts here.
                for (const auto& tag : properties.TagColumns)
                    reader.RecordValue(*tag, record, present, value);
                ++records;
            }
            // An empty record ends the loop, so the count is what reveals a file that was cut
            // short.
            return records == rows;
        },
        ok);
    if (!ok) {
        std::fprintf(stderr, "reading failed\n");
        return;
    }
    QString error;
    TImportPreview preview;
    const double previewing =
        Seconds([&] { return BuildImportPreview(database, properties, reader, preview, error); }, ok);
    if (!ok) {
        std::fprintf(stderr, "preview: %s\n", qPrintable(error));
        return;
    }
    const double importing = Seconds(
        [&] {
            return RunImport(database, kImportLocation, properties, reader, QString(), TImportMode::Import, error);
        },
        ok);
    if (!ok) {
        std::fprintf(stderr, "import: %s\n", qPrintable(error));
        return;
    }

    TVardelDatabase* store = stored.Database();
    const double storing = Seconds(
        [&] {
            const TDateTime start = EncodeDate(2025, 1, 1);
            long long next = 0;
            // Widened before multiplying, since ten values per row could overflow an int at very
            // large row counts.
            const long long total = static_cast<long long>(rows) * kImportColumns;
            while (next < total) {
                TValueBatch batch(store);
                // `next` numbers the values row by row: 12345 is row 1234, column 6, value 240.5.
                // A full batch covers 100 rows, and the second condition lets the last one be
                // shorter.
                for (int i = 0; i < kStoreBatch && next < total; ++i, ++next) {
                    const int row = static_cast<int>(next / kImportColumns);
                    const int column = static_cast<int>(next % kImportColumns) + 1;
                    if (!StoreTagValue(store, column, start + row / 86400.0, row % 1000 + column + 0.5, false, 1))
                        return false;
                }
                // Each batch is committed before the next one is created, so the commits are part
                // of the measured time.
                if (!batch.Commit())
                    return false;
            }
            return true;
        },
        ok);
    if (!ok) {
        std::fprintf(stderr, "baseline: %s\n", qPrintable(store->LastError));
        return;
    }
    const long long values = static_cast<long long>(rows) * kImportColumns;
    std::printf("%s, %d rows x %d columns (%lld values):\n", imported.Name().c_str(), rows, kImportColumns, values);
    std::printf("  reading (decode, split, every field)  %8.2f s\n", reading);
    std::printf("  preview (with conversion)             %8.2f s\n", previewing);
    std::printf("  import run (one transaction)          %8.2f s\n", importing);
    std::printf("  baseline: StoreTagValue, batches of %d %8.2f s\n", kStoreBatch, storing);
    // Below 1 means the import beat the baseline; 15 s against 10 s prints 1.50x. The target is
    // only printed, and missing it does not change the exit code.
    std::printf("  import run / baseline = %.2fx (target at most 1.50x)\n\n", importing / storing);
    // Shows the SQLite figures before the PostgreSQL run starts, even when the output goes to a
    // pipe.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    QCoreApplication application(argc, argv);
    InitRegistryAndServiceNames();
    RunOn(false);
    if (qorv::bench::ServerConfigured())
        RunOn(true);
    return 0;
}
