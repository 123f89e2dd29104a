#include "desktop/chartsreports/archives/chart_archive.h"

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

const QString kChartArchiveSettings = QStringLiteral("SETTINGS");

void WriteChartArchiveQueries(const TChartDefinitionDraft& draft, IniDocument& ini) {
    for (int n = 0; n < draft.Queries.size(); ++n) {
        const TChartDraftQuery& query = draft.Queries[n];
        const QString section =
            WriteArchiveQuery(ini, {n + 1, query.Name, query.BaseTimeout, query.DayTimeout, 0, query.Sql, {}}, false);
        for (int s = 0; s < draft.Chart.Series.size(); ++s) {
            const QString& seriesName = draft.Chart.Series[s].Name;
            if (BoundQueryIndex(draft, seriesName) == n) {
                ini.SetValue(section, QStringLiteral("series%1").arg(s + 1), seriesName);
            }
        }
    }
}

void ReadChartArchiveQueries(const IniDocument& ini, int dialect, TChartDefinitionDraft& draft) {
    const int seriesKeys = 2 * static_cast<int>(draft.Chart.Series.size());
    for (const TArchiveQuery& archived : ReadArchiveQueries(ini, dialect, seriesKeys)) {
        TChartDraftQuery query;
        query.Name = archived.Name;
        query.BaseTimeout = archived.BaseTimeout;
        query.DayTimeout = archived.DayTimeout;
        query.Sql = archived.Sql;
        ++draft.QueryCounter;
        query.ComponentName =
            ToIdentifier(QString::asprintf("%s_Q%03d", query.Name.toUtf8().constData(), draft.QueryCounter));
        draft.Queries.append(query);
        const int queryIndex = static_cast<int>(draft.Queries.size()) - 1;
        for (const QString& seriesName : archived.Series) {
            if (seriesName.isEmpty()) {
                continue;
            }
            for (const TChartSeries& series : draft.Chart.Series) {
                if (series.Name.compare(seriesName, Qt::CaseInsensitive) == 0) {
                    BindSeries(draft, series.Name, queryIndex);
                }
            }
        }
    }
}

}  // namespace

QStringList ChartArchiveMemberNames() {
    return {QString::fromLatin1(kChartArchiveSettingsMember), QString::fromLatin1(kChartArchiveTemplateMember),
            QString::fromLatin1(kChartArchiveOldSettingsMember), QString::fromLatin1(kChartArchiveOldTemplateMember)};
}

QString ChartArchiveSettingsText(const TChartDefinitionDraft& draft) {
    IniDocument ini;
    ini.SetValue(kChartArchiveSettings, QStringLiteral("type"), QStringLiteral("chart"));
    ini.SetValue(kChartArchiveSettings, QStringLiteral("name"), draft.Name);
    ini.SetValue(kChartArchiveSettings, QStringLiteral("fixedperiod"), QString::asprintf("%lf", FixedPeriodOfDraft(draft)));
    ini.SetValue(kChartArchiveSettings, QStringLiteral("displayright"), QString::number(draft.DisplayRight & 0x0F));
    ini.SetValue(kChartArchiveSettings, QStringLiteral("displaymode"), draft.Instrument ? QStringLiteral("1") : QStringLiteral("0"));
    ini.SetValue(kChartArchiveSettings, QStringLiteral("width"), QString::number(draft.Width));
    ini.SetValue(kChartArchiveSettings, QStringLiteral("height"), QString::number(draft.Height));
    ini.SetValue(kChartArchiveSettings, QStringLiteral("refreshrate"), QString::number(draft.RefreshRate));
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

TChartArchiveImport ImportChartArchive(const QMap<QString, QByteArray>& members, const QString& archiveFileName,
                                       const QList<QPair<QString, QString>>& gridValues, int dialect,
                                       TChartDefinitionDraft& draft) {
    TChartArchiveImport result;
    const bool current = members.contains(QString::fromLatin1(kChartArchiveSettingsMember));
    const QByteArray settings =
        members.value(QString::fromLatin1(current ? kChartArchiveSettingsMember : kChartArchiveOldSettingsMember));
    const QByteArray templateBytes =
        members.value(QString::fromLatin1(current ? kChartArchiveTemplateMember : kChartArchiveOldTemplateMember));
    const IniDocument ini(DecodeArchiveText(settings));
    if (ArchiveText(ini, kChartArchiveSettings, QStringLiteral("type")).compare(QLatin1String("chart"), Qt::CaseInsensitive) != 0) {
        return result;
    }
    result.Loaded = true;
    draft.Name = ini.Value(kChartArchiveSettings, QStringLiteral("name")).value_or(archiveFileName);
    draft.DisplayRight = ArchiveInt(ini, kChartArchiveSettings, QStringLiteral("displayright"), 15) & 0x0F;
    bool numberOk = false;
    const double fixed = ini.Value(kChartArchiveSettings, QStringLiteral("fixedperiod")).value_or(QStringLiteral("0")).trimmed().toDouble(&numberOk);
    draft.UseFixedPeriod = numberOk && fixed > 0;
    if (draft.UseFixedPeriod) {
        SplitFixedPeriod(fixed, draft.FixedDays, draft.FixedTime);
    }
    draft.Instrument = ArchiveInt(ini, kChartArchiveSettings, QStringLiteral("displaymode"), 0) > 0;
    draft.Width = ArchiveInt(ini, kChartArchiveSettings, QStringLiteral("width"), 320);
    draft.Height = ArchiveInt(ini, kChartArchiveSettings, QStringLiteral("height"), 240);
    draft.RefreshRate = ArchiveInt(ini, kChartArchiveSettings, QStringLiteral("refreshrate"), 60);
    draft.Description = ReadArchiveLines(ini, QStringLiteral("DESCRIPTION")).join(QLatin1Char('\n'));

    draft.Queries.clear();
    draft.Bindings.clear();
    TChartTemplate chart;
    QString reason;
    if (LoadChartTemplate(templateBytes, chart, &reason)) {
        draft.Chart = chart;
        result.TemplateReplaced = true;
    } else {
        // Settings, queries and parameters still import; the design starts afresh.
        draft.Chart = TChartTemplate();
        result.TemplateMessage = reason;
    }
    ReadArchiveParameters(ini, gridValues, draft.Parameters);
    ReadChartArchiveQueries(ini, dialect, draft);
    return result;
}
