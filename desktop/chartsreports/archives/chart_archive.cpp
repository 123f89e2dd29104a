#include "desktop/chartsreports/archives/chart_archive.h"

#include <cmath>

#include <QLocale>
#include <QRegularExpression>

#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"
#include "desktop/chartsreports/archives/sql_null_function.h"
#include "desktop/chartsreports/charts/chart_definition_draft.h"
#include "desktop/chartsreports/charts/chart_definition_rules.h"
#include "platform/ini_document.h"
#include "reportengine/package/archive_text.h"

using qorv::platform::IniDocument;

namespace {

const QString kChartArchiveSettings = QStringLiteral("SETTINGS");

int ChartArchiveInt(const IniDocument& ini, const QString& section, const QString& key, int fallback) {
    bool ok = false;
    const int value = ini.Value(section, key).value_or(QString()).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

QString ChartArchiveText(const IniDocument& ini, const QString& section, const QString& key) {
    return ini.Value(section, key).value_or(QString());
}

void WriteChartArchiveQueries(const TChartDefinitionDraft& draft, IniDocument& ini) {
    for (int n = 0; n < draft.Queries.size(); ++n) {
        const TChartDraftQuery& query = draft.Queries[n];
        const QString section = QStringLiteral("QUERY%1").arg(n + 1);
        ini.SetValue(QStringLiteral("QUERIES"), QStringLiteral("name%1").arg(n + 1), query.Name);
        ini.SetValue(section, QStringLiteral("basetimeout"), QString::number(query.BaseTimeout));
        ini.SetValue(section, QStringLiteral("daytimeout"), QString::number(query.DayTimeout));
        const QStringList lines = query.Sql.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            if (line.endsWith(QLatin1Char('\r'))) {
                line.chop(1);
            }
            ini.SetValue(section, QStringLiteral("line%1").arg(i + 1), line);
        }
        for (int s = 0; s < draft.Chart.Series.size(); ++s) {
            const QString& seriesName = draft.Chart.Series[s].Name;
            if (BoundQueryIndex(draft, seriesName) == n) {
                ini.SetValue(section, QStringLiteral("series%1").arg(s + 1), seriesName);
            }
        }
    }
}

// Splits one PARAMS line; fewer than four fields give none.
TReportParameter* ChartArchiveParameter(const QString& line) {
    TStringList fields;
    SplitDelimitedText(line, QStringLiteral(";"), QStringLiteral("\""), fields);
    if (fields.Count() < 4) {
        return nullptr;
    }
    QString description = fields[3];
    if (description.size() >= 2 && description.startsWith(QLatin1Char('"')) && description.endsWith(QLatin1Char('"'))) {
        description = description.mid(1, description.size() - 2);
    }
    static const QRegularExpression kLeadingInteger(QStringLiteral("^\\s*[-+]?\\d+"));
    const QRegularExpressionMatch match = kLeadingInteger.match(fields[1]);
    const int type = match.hasMatch() ? match.captured().trimmed().toInt() : 0;
    auto* parameter = new TReportParameter(fields[0], type, fields[2], description);
    parameter->Edited = true;
    return parameter;
}

void ReadChartArchiveParameters(const IniDocument& ini, const QList<QPair<QString, QString>>& gridValues,
                                TChartDefinitionDraft& draft) {
    qDeleteAll(draft.Parameters);
    draft.Parameters.clear();
    const int count = static_cast<int>(ini.Keys(QStringLiteral("PARAMS")).size());
    for (int n = 1; n <= count; ++n) {
        const QString line = ChartArchiveText(ini, QStringLiteral("PARAMS"), QStringLiteral("param%1").arg(n));
        TReportParameter* parameter = line.isEmpty() ? nullptr : ChartArchiveParameter(line);
        if (!parameter) {
            continue;
        }
        for (const auto& [gridName, gridValue] : gridValues) {
            if (gridName.compare(parameter->Name, Qt::CaseInsensitive) != 0) {
                continue;
            }
            parameter->Edited = false;
            parameter->Value = parameter->Type == TReportParameter::ptFloat
                                   ? QString::asprintf("%lf", QLocale().toDouble(gridValue))
                                   : gridValue;
            break;
        }
        draft.Parameters.append(parameter);
    }
}

void ReadChartArchiveQueries(const IniDocument& ini, int dialect, TChartDefinitionDraft& draft) {
    const int count = static_cast<int>(ini.Keys(QStringLiteral("QUERIES")).size());
    const int seriesKeys = 2 * static_cast<int>(draft.Chart.Series.size());
    for (int n = 1; n <= count; ++n) {
        const QString name = ChartArchiveText(ini, QStringLiteral("QUERIES"), QStringLiteral("name%1").arg(n));
        if (name.isEmpty()) {
            continue;
        }
        const QString section = QStringLiteral("QUERY%1").arg(n);
        TChartDraftQuery query;
        query.Name = name;
        query.BaseTimeout = ChartArchiveInt(ini, section, QStringLiteral("basetimeout"), 60);
        query.DayTimeout = ChartArchiveInt(ini, section, QStringLiteral("daytimeout"), 0);
        ++draft.QueryCounter;
        query.ComponentName = ToIdentifier(QString::asprintf("%s_Q%03d", name.toUtf8().constData(), draft.QueryCounter));
        QStringList lines;
        const int lineCount = static_cast<int>(ini.Keys(section).size());
        for (int i = 1; i <= lineCount; ++i) {
            const QString line = ChartArchiveText(ini, section, QStringLiteral("line%1").arg(i));
            if (!line.isEmpty()) {
                lines.append(AdaptNullFunctionCalls(line, dialect));
            }
        }
        query.Sql = lines.join(QLatin1Char('\n'));
        draft.Queries.append(query);
        const int queryIndex = static_cast<int>(draft.Queries.size()) - 1;
        for (int i = 1; i <= seriesKeys; ++i) {
            const QString seriesName = ChartArchiveText(ini, section, QStringLiteral("series%1").arg(i));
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
        const QStringList lines = draft.Description.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            ini.SetValue(QStringLiteral("DESCRIPTION"), QStringLiteral("line%1").arg(i + 1), lines[i]);
        }
    }
    WriteChartArchiveQueries(draft, ini);
    for (int n = 0; n < draft.Parameters.size(); ++n) {
        const TReportParameter* parameter = draft.Parameters[n];
        ini.SetValue(QStringLiteral("PARAMS"), QStringLiteral("param%1").arg(n + 1),
                     QStringLiteral("%1;%2;%3;\"%4\"")
                         .arg(parameter->Name)
                         .arg(parameter->Type)
                         .arg(parameter->Value, parameter->Description));
    }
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
    if (ChartArchiveText(ini, kChartArchiveSettings, QStringLiteral("type")).compare(QLatin1String("chart"), Qt::CaseInsensitive) != 0) {
        return result;
    }
    result.Loaded = true;
    draft.Name = ini.Value(kChartArchiveSettings, QStringLiteral("name")).value_or(archiveFileName);
    draft.DisplayRight = ChartArchiveInt(ini, kChartArchiveSettings, QStringLiteral("displayright"), 15) & 0x0F;
    bool numberOk = false;
    const double fixed = ini.Value(kChartArchiveSettings, QStringLiteral("fixedperiod")).value_or(QStringLiteral("0")).trimmed().toDouble(&numberOk);
    draft.UseFixedPeriod = numberOk && fixed > 0;
    if (draft.UseFixedPeriod) {
        SplitFixedPeriod(fixed, draft.FixedDays, draft.FixedTime);
    }
    draft.Instrument = ChartArchiveInt(ini, kChartArchiveSettings, QStringLiteral("displaymode"), 0) > 0;
    draft.Width = ChartArchiveInt(ini, kChartArchiveSettings, QStringLiteral("width"), 320);
    draft.Height = ChartArchiveInt(ini, kChartArchiveSettings, QStringLiteral("height"), 240);
    draft.RefreshRate = ChartArchiveInt(ini, kChartArchiveSettings, QStringLiteral("refreshrate"), 60);
    QStringList description;
    const int descriptionLines = static_cast<int>(ini.Keys(QStringLiteral("DESCRIPTION")).size());
    for (int i = 1; i <= descriptionLines; ++i) {
        description.append(ChartArchiveText(ini, QStringLiteral("DESCRIPTION"), QStringLiteral("line%1").arg(i)));
    }
    draft.Description = description.join(QLatin1Char('\n'));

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
    ReadChartArchiveParameters(ini, gridValues, draft);
    ReadChartArchiveQueries(ini, dialect, draft);
    return result;
}
