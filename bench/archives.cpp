// Reading and writing definition archives: a calculation script and a report stylesheet
// of 10,000 lines, a report of 100,000 queries, a chart of 3,000 series fed by 60
// queries. Each figure stands beside its baseline, measured in the same run: splitting
// the same settings text into lines and putting every key into a hash, the least any
// reader of the text does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHash>
#include <QTemporaryDir>

#include "desktop/chartsreports/archives/chart_archive.h"
#include "desktop/chartsreports/charts/chart_definition_draft.h"
#include "desktop/chartsreports/charts/chart_definition_rules.h"
#include "desktop/chartsreports/reports/report_archive.h"
#include "desktop/chartsreports/reports/report_definition_draft.h"
#include "desktop/tagconfig/tagdialog/script_archive.h"
#include "platform/process.h"
#include "reportengine/package/archive_text.h"
#include "reportengine/package/zip_members.h"

namespace {

// The pattern must hold exactly one %d, which receives the line number from 0 up. The lines are
// joined, so the last one has no line end.
QString NumberedLines(int count, const char* pattern) {
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        lines.append(QString::asprintf(pattern, i));
    }
    return lines.join(QLatin1Char('\n'));
}

TScriptArchive LongScript() {
    TScriptArchive archive;
    archive.description = QStringLiteral("long script");
    // The text ends in CR LF while its inner lines are parted by LF alone, so the archive has to
    // carry both kinds of line end.
    archive.script = NumberedLines(10000, "var v%d = dDeviceValue * 2;") + QStringLiteral("\r\n");
    return archive;
}

void FillLongStylesheet(TReportDefinitionDraft& draft) {
    draft.Name = QStringLiteral("long stylesheet");
    draft.Stylesheet = NumberedLines(10000, "<xsl:value-of select=\"row%d\"/>");
}

void FillManyQueries(TReportDefinitionDraft& draft) {
    draft.Name = QStringLiteral("many queries");
    // The names run downwards, from "query 100000" to "query 000001". Six digits with leading
    // zeros make text order equal number order, so the list stands in exactly the reverse of its
    // sorted order.
    for (int i = 0; i < 100000; ++i) {
        draft.Queries.append({QString::asprintf("query %06d", 100000 - i), QStringLiteral("SELECT 1"), 60, 0, 0});
    }
}

void FillManySeries(TChartDefinitionDraft& draft) {
    draft.Name = QStringLiteral("many series");
    for (int q = 0; q < 60; ++q) {
        AddDraftQuery(draft, QString::asprintf("query %d", q), QStringLiteral("SELECT timeOfMeasurement, MeasuredValue"),
                      60, 0);
    }
    // The remainder deals the series out in turn: S1 and S61 go to query 0, S60 to query 59. Each
    // of the 60 queries ends up with 3000 / 60 = 50 series. The numbers passed to BindSeries stay
    // within 0 to 59, the range of the queries added above.
    for (int s = 0; s < 3000; ++s) {
        TChartSeries series;
        series.Name = QString::asprintf("S%d", s + 1);
        draft.Chart.Series.append(series);
        BindSeries(draft, series.Name, s % 60);
    }
}

// The baseline: every line split off and every key hashed.
void SplitAndHash(const QString& text) {
    QHash<QString, QString> keys;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without an equals sign (-1) and lines that start with one (0). Only the
        // first sign splits, so "a=b=c" gives key "a" and value "b=c"; a repeated key keeps its
        // last value.
        if (equals > 0) {
            keys.insert(line.left(equals).toCaseFolded(), line.mid(equals + 1));
        }
    }
    // Without this the compiler could drop the hash as unused, and the baseline would look faster
    // than it is.
    benchmark::DoNotOptimize(keys);
}

QByteArray ZipBytes(const QList<ZipMember>& members) {
    // WriteZipMembers works on a path, so the zip takes a detour through a temporary folder. The
    // file object is declared after the folder and therefore destroyed first, which closes the
    // file before the folder is removed.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("archive.zip"));
    WriteZipMembers(path, members);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void ScriptExport(benchmark::State& state) {
    // Built before the loop, because only the loop's body is timed.
    const TScriptArchive archive = LongScript();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScriptArchiveIniText(archive));
    }
}
BENCHMARK(ScriptExport)->Unit(benchmark::kMillisecond);

void ScriptImport(benchmark::State& state) {
    const QString text = ScriptArchiveIniText(LongScript());
    for (auto _ : state) {
        // A new archive for each pass, so that no pass finds the fields already filled by the one
        // before.
        TScriptArchive archive;
        if (!ParseScriptArchive(text, &archive)) state.SkipWithError("not read");
        benchmark::DoNotOptimize(archive);
    }
}
BENCHMARK(ScriptImport)->Unit(benchmark::kMillisecond);

void ScriptBaseline(benchmark::State& state) {
    // The same text that ScriptImport reads, which makes the two figures comparable.
    const QString text = ScriptArchiveIniText(LongScript());
    for (auto _ : state) {
        SplitAndHash(text);
    }
}
BENCHMARK(ScriptBaseline)->Unit(benchmark::kMillisecond);

// A report archive's settings text written, read back from its zip, and the baseline,
// for a draft that `fill` makes.
using TReportFill = void (*)(TReportDefinitionDraft&);

// Times the composing of the settings text only; no zip is written here.
void ReportExport(benchmark::State& state, TReportFill fill) {
    TReportDefinitionDraft draft;
    fill(draft);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReportArchiveSettingsText(draft, {}));
    }
}

void ReportImport(benchmark::State& state, TReportFill fill) {
    TReportDefinitionDraft source;
    fill(source);
    // Filling the draft, zipping it and the trip through the disk happen before the clock runs.
    // The loop starts from the zip's bytes in memory, so its time includes unpacking, which the
    // baseline does not have.
    const QByteArray bytes = ZipBytes(ReportArchiveMembers(source, {}));
    for (auto _ : state) {
        TReportDefinitionDraft draft;
        QString error;
        // Any other result marks the benchmark as failed, so that a quick refusal is not reported
        // as a fast import.
        if (ImportReportDefinition(bytes, QStringLiteral("a.jrd"), {}, 1, 46000, draft, error) !=
            TReportImportResult::Definition)
            state.SkipWithError("not read");
    }
}

void ReportBaseline(benchmark::State& state, TReportFill fill) {
    TReportDefinitionDraft draft;
    fill(draft);
    const QString text = ReportArchiveSettingsText(draft, {});
    for (auto _ : state) {
        SplitAndHash(text);
    }
}

// The second argument becomes part of the reported name, as in "ReportExport/Stylesheet", and the
// third is passed on as `fill`. Export, import and baseline of one group must name the same fill
// function, or their figures describe different drafts.
BENCHMARK_CAPTURE(ReportExport, Stylesheet, &FillLongStylesheet)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReportImport, Stylesheet, &FillLongStylesheet)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReportBaseline, Stylesheet, &FillLongStylesheet)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReportExport, ManyQueries, &FillManyQueries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReportImport, ManyQueries, &FillManyQueries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReportBaseline, ManyQueries, &FillManyQueries)->Unit(benchmark::kMillisecond);

void ManySeriesExport(benchmark::State& state) {
    TChartDefinitionDraft draft;
    FillManySeries(draft);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChartArchiveMembers(draft));
    }
}
BENCHMARK(ManySeriesExport)->Unit(benchmark::kMillisecond);

void ManySeriesImport(benchmark::State& state) {
    TChartDefinitionDraft source;
    FillManySeries(source);
    // The import takes the members by name, straight from memory, so unlike the report import this
    // one times no unpacking.
    QMap<QString, QByteArray> members;
    for (const ZipMember& member : ChartArchiveMembers(source)) {
        members.insert(member.name, member.content);
    }
    for (auto _ : state) {
        TChartDefinitionDraft draft;
        const TChartArchiveImport result = ImportChartArchive(members, QStringLiteral("a.jcd"), {}, 1, draft);
        // The count must match the number of series in FillManySeries: one binding for each.
        if (!result.Loaded || draft.Bindings.size() != 3000) state.SkipWithError("not read");
    }
}
BENCHMARK(ManySeriesImport)->Unit(benchmark::kMillisecond);

void ManySeriesBaseline(benchmark::State& state) {
    TChartDefinitionDraft draft;
    FillManySeries(draft);
    // Covers the settings text alone, whereas the export builds all the archive's members.
    const QString text = ChartArchiveSettingsText(draft);
    for (auto _ : state) {
        SplitAndHash(text);
    }
}
BENCHMARK(ManySeriesBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    // Only the archives' code runs: no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable has to be set before this constructor, which loads the platform
    // plugin. The constructor also takes the arguments Qt knows out of argv and leaves the rest to
    // the benchmark library.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
