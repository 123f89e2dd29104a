/*
 * Turns a chart draft into the members of its archive and an archive back into a draft. Export
 * writes the settings, queries and parameters as INI text next to the saved template. Import first
 * reads and checks everything into local variables and then overwrites the draft in one run, so a
 * refusal leaves the draft as it was. In the archive a query lists the names of the series it
 * feeds, while the draft binds a series to a query's component name; the two query helpers
 * translate between these forms.
 */
#include "desktop/chartsreports/archives/chart_archive.h"

#include <QHash>
#include <algorithm>
#include <cmath>

#include "datastore/common/utilities.h"
#include "desktop/chartsreports/archives/archive_sections.h"
#include "desktop/chartsreports/archives/sql_null_function.h"
#include "desktop/chartsreports/charts/chart_definition_draft.h"
#include "desktop/chartsreports/charts/chart_definition_rules.h"
#include "platform/ini_document.h"
#include "reportengine/package/archive_text.h"

using qorv::platform::IniDocument;

namespace {

// Shared by export and import, so that both sides use the same section.
const QString kChartArchiveSettings = QStringLiteral("SETTINGS");
// The editor's longest fixed period: 31 days and 24:00:00.
constexpr double kChartArchiveMaxFixedPeriod = 32;

void WriteChartArchiveQueries(const TChartDefinitionDraft& draft, IniDocument& ini) {
    // The series each query feeds, in series order, found in one pass.
    const QHash<QString, int> bound = BoundQueryIndexes(draft);
    // One list of series positions per query, with the same indexes as draft.Queries.
    QList<QList<int>> seriesOfQuery(draft.Queries.size());
    for (int s = 0; s < draft.Chart.Series.size(); ++s) {
        // A series without a resolvable binding gives -1 and is named under no query, so it comes
        // back unbound.
        const int query = bound.value(draft.Chart.Series[s].Name.toCaseFolded(), -1);
        if (query >= 0) {
            seriesOfQuery[query].append(s);
        }
    }
    for (int n = 0; n < draft.Queries.size(); ++n) {
        const TChartDraftQuery& query = draft.Queries[n];
        // Sections count from 1, so the query at index 0 becomes number 1. Chart queries have no
        // flags: the 0 only fills the field and false keeps it from being written.
        const QString section =
            WriteArchiveQuery(ini, {n + 1, query.Name, query.BaseTimeout, query.DayTimeout, 0, query.Sql, {}}, false);
        for (const int s : seriesOfQuery[n]) {
            // The key number is the series' position in the chart, not within the query: a query
            // feeding the first and third series writes series1 and series3. Such gaps are normal,
            // and the reader keeps just the non-empty values.
            ini.SetValue(section, QStringLiteral("series%1").arg(s + 1), draft.Chart.Series[s].Name);
        }
    }
}

// Adds the archive's queries to the draft and binds the series they name. A series named
// by several queries takes the last, as binding them one after the other would.
void AddChartArchiveQueries(const QList<TArchiveQuery>& archivedQueries, TChartDefinitionDraft& draft) {
    // Holds a list because several series of the chart may have names that differ only in case.
    QHash<QString, QStringList> seriesByName;  // case-folded -> the chart's series of that name
    for (const TChartSeries& series : draft.Chart.Series) {
        seriesByName[series.Name.toCaseFolded()].append(series.Name);
    }
    QHash<QString, std::pair<qsizetype, TChartDraftBinding>> bindings;  // by case-folded series name, with their order
    qsizetype order = 0;
    for (const TArchiveQuery& archived : archivedQueries) {
        TChartDraftQuery query;
        query.Name = archived.Name;
        query.BaseTimeout = archived.BaseTimeout;
        query.DayTimeout = archived.DayTimeout;
        query.Sql = archived.Sql;
        // The counter goes on from the draft's earlier value even though an import clears the
        // queries. With a counter of 4, a query named Flow gets Flow_Q005, then passed through
        // ToIdentifier.
        ++draft.QueryCounter;
        query.ComponentName =
            ToIdentifier(QString::asprintf("%s_Q%03d", query.Name.toUtf8().constData(), draft.QueryCounter));
        draft.Queries.append(query);
        for (const QString& seriesName : archived.Series) {
            // A name the chart doesn't have finds an empty list and is dropped. The binding takes
            // the chart's spelling of the name, not the archive's.
            for (const QString& series : seriesByName.value(seriesName.toCaseFolded())) {
                // A later query overwrites both the binding and its position. If the first query
                // names A and B and the second names A, then A goes from 0 to 2 while B stays at
                // 1, so the bindings end up as B, A.
                bindings[series.toCaseFolded()] = {order++, {series, query.ComponentName}};
            }
        }
    }
    // A QHash has no defined iteration order, so the stored positions are needed to get a
    // repeatable list.
    QList<std::pair<qsizetype, TChartDraftBinding>> ordered(bindings.cbegin(), bindings.cend());
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [position, binding] : ordered) {
        draft.Bindings.append(binding);
    }
}

}  // namespace

// Lists the current and the old pair of names, because an import accepts either; export writes the
// current pair only.
QStringList ChartArchiveMemberNames() {
    return {QString::fromLatin1(kChartArchiveSettingsMember), QString::fromLatin1(kChartArchiveTemplateMember),
            QString::fromLatin1(kChartArchiveOldSettingsMember), QString::fromLatin1(kChartArchiveOldTemplateMember)};
}

QString ChartArchiveSettingsText(const TChartDefinitionDraft& draft) {
    IniDocument ini;
    ini.SetValue(kChartArchiveSettings, QStringLiteral("type"), QStringLiteral("chart"));
    ini.SetValue(kChartArchiveSettings, QStringLiteral("name"), draft.Name);
    // The period is a number of days, so 1.5 stands for 36 hours; the six decimals resolve it to
    // under a tenth of a second.
    ini.SetValue(kChartArchiveSettings, QStringLiteral("fixedperiod"), QString::asprintf("%lf", FixedPeriodOfDraft(draft)));
    ini.SetValue(kChartArchiveSettings, QStringLiteral("displayright"), QString::number(draft.DisplayRight & 0x0F));
    ini.SetValue(kChartArchiveSettings, QStringLiteral("displaymode"), draft.Instrument ? QStringLiteral("1") : QStringLiteral("0"));
    ini.SetValue(kChartArchiveSettings, QStringLiteral("width"), QString::number(draft.Width));
    ini.SetValue(kChartArchiveSettings, QStringLiteral("height"), QString::number(draft.Height));
    ini.SetValue(kChartArchiveSettings, QStringLiteral("refreshrate"), QString::number(draft.RefreshRate));
    // Leaving out the section is enough for an empty description: the reader then finds no keys
    // and joins no lines.
    if (!draft.Description.isEmpty()) {
        WriteArchiveLines(ini, QStringLiteral("DESCRIPTION"), draft.Description);
    }
    WriteChartArchiveQueries(draft, ini);
    WriteArchiveParameters(ini, draft.Parameters);
    return ini.Text();
}

QList<ZipMember> ChartArchiveMembers(const TChartDefinitionDraft& draft) {
    return {{QString::fromLatin1(kChartArchiveSettingsMember), EncodeArchiveText(ChartArchiveSettingsText(draft))},
            {QString::fromLatin1(kChartArchiveTemplateMember), SaveChartTemplate(draft.Chart)}};
}

// The parameters stay owned by this function until they are handed to the draft, so a refusal in
// between has to delete them.
TChartArchiveImport ImportChartArchive(const QMap<QString, QByteArray>& members, const QString& archiveFileName,
                                       const QList<QPair<QString, QString>>& gridValues, int dialect,
                                       TChartDefinitionDraft& draft) {
    TChartArchiveImport result;
    // The settings member alone decides which pair is used. With the current settings present, a
    // template under the old name is not looked up.
    const bool current = members.contains(QString::fromLatin1(kChartArchiveSettingsMember));
    const QByteArray settings =
        members.value(QString::fromLatin1(current ? kChartArchiveSettingsMember : kChartArchiveOldSettingsMember));
    const QByteArray templateBytes =
        members.value(QString::fromLatin1(current ? kChartArchiveTemplateMember : kChartArchiveOldTemplateMember));
    // A missing member reads as an empty byte array, so it is refused just like a blank one.
    if (settings.trimmed().isEmpty()) {
        result.Error = QStringLiteral("The archive holds no chart settings (%1)")
                           .arg(QString::fromLatin1(kChartArchiveSettingsMember));
        return result;
    }
    const IniDocument ini(DecodeArchiveText(settings));
    // Loaded stays false and Error stays empty here, which lets the caller tell another archive
    // type from a refused archive.
    if (ArchiveText(ini, kChartArchiveSettings, QStringLiteral("type")).compare(QLatin1String("chart"), Qt::CaseInsensitive) != 0) {
        return result;
    }
    // Everything is read and checked before the draft changes: a refused archive loads nothing.
    TChartTemplate chart;
    QString reason;
    const bool templateRead = LoadChartTemplate(templateBytes, chart, &reason);
    // An unreadable template is no reason to refuse: the import goes on, and the reason is
    // reported through TemplateMessage.
    if (!templateRead) {
        chart = TChartTemplate();  // settings, queries and parameters still import; the design starts afresh
    }
    QList<TReportParameter*> parameters;
    QList<TArchiveQuery> queries;
    double fixed = 0;
    int width = 0, height = 0, refreshRate = 0;
    QString description;
    try {
        // A missing or non-numeric value takes the fallback, but a number outside the bounds
        // throws: a missing width becomes 320, a width of 2000 refuses the archive.
        fixed = ArchiveNumberInRange(ini, kChartArchiveSettings, QStringLiteral("fixedperiod"), 0, 0,
                                     kChartArchiveMaxFixedPeriod);
        width = ArchiveIntInRange(ini, kChartArchiveSettings, QStringLiteral("width"), 320, 4, 1280);
        height = ArchiveIntInRange(ini, kChartArchiveSettings, QStringLiteral("height"), 240, 4, 1024);
        refreshRate = ArchiveIntInRange(ini, kChartArchiveSettings, QStringLiteral("refreshrate"), 60, 1, 300);
        description = ReadArchiveLines(ini, QStringLiteral("DESCRIPTION")).join(QLatin1Char('\n'));
        ReadArchiveParameters(ini, gridValues, parameters);
        // The number of series keys to look for comes from the template, so the template must be
        // loaded before this call.
        queries = ReadArchiveQueries(ini, dialect, 2 * static_cast<int>(chart.Series.size()));
    } catch (const EArchiveRefused& refused) {
        qDeleteAll(parameters);
        result.Error = refused.Message;
        return result;
    }
    result.Loaded = true;
    draft.Name = ini.Value(kChartArchiveSettings, QStringLiteral("name")).value_or(archiveFileName);
    // The fallback 15 sets all four role bits; the mask drops any higher bits the archive carries.
    draft.DisplayRight = ArchiveInt(ini, kChartArchiveSettings, QStringLiteral("displayright"), 15) & 0x0F;
    draft.UseFixedPeriod = fixed > 0;
    if (draft.UseFixedPeriod) {
        // Without a fixed period the draft's days and time keep their earlier values and only the
        // switch is off.
        SplitFixedPeriod(fixed, draft.FixedDays, draft.FixedTime);
    }
    draft.Instrument = ArchiveInt(ini, kChartArchiveSettings, QStringLiteral("displaymode"), 0) > 0;
    draft.Width = width;
    draft.Height = height;
    draft.RefreshRate = refreshRate;
    draft.Description = description;

    // Old bindings refer to component names of the old queries, so both lists are emptied
    // together.
    draft.Queries.clear();
    draft.Bindings.clear();
    draft.Chart = chart;
    result.TemplateReplaced = templateRead;
    if (!templateRead) {
        result.TemplateMessage = reason;
    }
    // The draft owns its parameters: the old ones are deleted before the new list, and with it the
    // ownership, is taken over.
    qDeleteAll(draft.Parameters);
    draft.Parameters = parameters;
    // Must follow the assignment of draft.Chart, since the series names are matched against the
    // new design.
    AddChartArchiveQueries(queries, draft);
    return result;
}
