// A scheduled report of one month of minute values of 20 tags (864,000 rows) built the
// way the report scheduler builds it: the query into the report XML, a CSV stylesheet,
// the result packed into a zip. Against the same rows read by a plain forward-only
// query loop reading them straight from SQLite, as the report does (the baseline), and
// through Qt's driver; and how far the process grows meanwhile, against the report
// XML's size.
// Loop and build run in turn `runs` times (default 3) and their medians are compared.
// SQLite file database.
//
//   bench/report_build [runs]
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "datastore/common/program_names.h"
#include "datastore/schema/database_check.h"
#include "bench/month_of_values.h"
#include "bench/support/peak_memory.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "platform/process.h"
#include "reportengine/xml/report_queries.h"
#include "reportengine/xml/report_xml.h"
#include "reportscheduler/report_builder.h"
#include "reportscheduler/report_task.h"

namespace {

constexpr int kTags = 20;
constexpr int kMinutes = 30 * 24 * 60;
const char* const kSql =
    "SELECT TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS "
    "WHERE TIMEOFMEASUREMENT >= :startOfPeriod AND TIMEOFMEASUREMENT < :endOfPeriod";
// The dataset's CSV text, as a spreadsheet takes it.
const char* const kCsvStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\" media-type=\"text/csv\"/>"
    "<xsl:template match=\"/\"><xsl:value-of select=\"report/datasets/dataset/csv\"/></xsl:template>"
    "</xsl:stylesheet>";

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Processor time of the process (the build packs on helper threads too): what the
// shared machine's load changes least.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Exec(TVardelDatabase& db, const QString& sql, const QByteArray& blob = {}) {
    TADOQuery query(&db);
    query.SetSQL(sql);
    if (!blob.isNull()) {
        SetBlobParam(query.Parameters, QStringLiteral("blob"), blob);
    }
    query.ExecSQL();
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    InitRegistryAndServiceNames();
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/qorv-bench-XXXXXX"));
    TVardelDatabase db;
    if (!OpenBenchDatabase(db, folder.path(), [](TVardelDatabase* d) { return CheckDatabase(d); })) {
        return 1;
    }
    FillMinuteValues(db, kMinutes, kTags);
    const TDateTime start = EncodeDate(2024, 6, 1);
    const TDateTime end = EncodeDate(2024, 7, 1);
    Exec(db, "INSERT INTO LOCATIONS (LOCID, PARENTLOCID, LOCCODE, LOCNAME) VALUES (101, 2, 'SITE', 'Site')");
    Exec(db, "INSERT INTO REPORTHOSTS (HOSTID, HOSTNAME, HOSTTYPE, HOSTADR) VALUES (1, 'Folder', 0, '/tmp')");
    Exec(db, "INSERT INTO REPORTS (REPORTID, LOCID, LINKID, REPORTNAME, HOSTID, FILENAMEINPACKAGE, REPORTFILE) "
             "VALUES (1, 101, 0, 'Month', 1, 'month.csv', :blob)",
         QByteArray(kCsvStylesheet));
    Exec(db, "INSERT INTO REPORTQUERIES (REPORTID, QUERYID, QUERYNAME, BASETIMEOUT, DAYTIMEOUT, QUERYFLAGS, "
             "QUERYDATA) VALUES (1, 1, 'Values', 3600, 60, 1, :blob)",
         QByteArray(kSql));

    // Baseline: the same rows through a plain forward-only loop.
    const auto queryLoop = [&](long& rows, double& checksum, bool direct) {
        TVardelQuery* query = NewVardelQuery(&db, 3600, 60, true);
        query->DirectRows = direct;
        query->SetSQL(QLatin1String(kSql));
        const auto begin = std::chrono::steady_clock::now();
        OpenForPeriod(query, 101, start, end);
        rows = 0;
        checksum = 0;
        for (; !query->Eof(); query->Next(), ++rows) {
            checksum += query->Fields(0)->AsInteger() + query->Fields(1)->AsDateTime() + query->Fields(2)->AsFloat();
        }
        const double seconds = Seconds(begin);
        FreeVardelQuery(&db, query);
        return seconds;
    };

    // The size of the report XML the build transforms.
    qint64 xmlBytes = 0;
    {
        TReportQueryList queries;
        QByteArray xml;
        LoadReportQueries(&db, 1, queries);
        BuildReportXml(&db, xml, 101, start, end, 0, 0, queries, QStringLiteral("Month"), QStringLiteral("Site"),
                       QString(), QString(), {}, 0, 0, 0, 15, nullptr);
        FreeReportQueries(&db, queries);
        xmlBytes = xml.size();
    }

    // Loop and build in turn, so that both meet the same load of the shared machine.
    std::vector<double> loops, directLoops, builds, directCpu, buildCpu;
    long rows = 0;
    double checksum = 0;
    double grownMiB = 0;
    TBuiltReport built;
    for (int run = 0; run < runs; ++run) {
        loops.push_back(queryLoop(rows, checksum, false));
        double cpu = ProcessCpuSeconds();
        directLoops.push_back(queryLoop(rows, checksum, true));
        directCpu.push_back(ProcessCpuSeconds() - cpu);
        TReportTask task(1, 101, 1, 0, QStringLiteral("Month"), 0, QStringLiteral("month"), QString(),
                         QStringLiteral(".zip"), QString(), start, start, 6, 1, -1, Now());
        task.NextStartTime = end;
        // The kernel's own peak: the moments when the CSV is held most often are short.
        const double before = bench::ResidentMiB();
        bench::ResetPeak();
        const auto begin = std::chrono::steady_clock::now();
        cpu = ProcessCpuSeconds();
        const bool ok = BuildReport(&db, task, Now(), built);
        builds.push_back(Seconds(begin));
        buildCpu.push_back(ProcessCpuSeconds() - cpu);
        grownMiB = std::max(grownMiB, bench::PeakMiB() - before);
        if (!ok) {
            std::fprintf(stderr, "build failed: %s\n", qPrintable(task.ErrorText));
            return 1;
        }
    }
    const double loopSeconds = Median(directLoops);
    const double buildSeconds = Median(builds);
    const double xmlMiB = xmlBytes / 1048576.0;
    std::printf("rows: %ld (checksum %.0f)\n", rows, checksum);
    std::printf("plain query loop reading rows straight from SQLite, as the build does (baseline): %.2f s "
                "(median of %d)\n",
                loopSeconds, runs);
    std::printf("report build, packed:        %.2f s (median of %d), %.2fx the baseline (goal: at most 2x)\n",
                buildSeconds, runs, buildSeconds / loopSeconds);
    std::printf("processor time: loop %.2f s, build %.2f s, %.2fx\n", Median(directCpu), Median(buildCpu),
                Median(buildCpu) / Median(directCpu));
    std::printf("the same loop through Qt's driver: %.2f s, the build %.2fx that\n", Median(loops),
                buildSeconds / Median(loops));
    std::printf("report XML %.1f MiB, zip %.1f MiB; the process grew by %.1f MiB during the build, %.2fx the "
                "report XML (goal: at most 3x)\n",
                xmlMiB, built.Report.size() / 1048576.0, grownMiB, grownMiB / xmlMiB);
    return 0;
}
