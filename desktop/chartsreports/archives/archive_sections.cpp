#include "desktop/chartsreports/archives/archive_sections.h"

#include <QLocale>
#include <QRegularExpression>

#include "datastore/common/number_input.h"
#include "datastore/common/report_parameter.h"
#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"
#include "desktop/chartsreports/archives/sql_null_function.h"

using qorv::platform::IniDocument;

namespace {

// Splits one PARAMS line; fewer than four fields give none.
TReportParameter* ArchiveParameterOfLine(const QString& line) {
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

// An archive's sections read once: a long section (a stylesheet, many queries or
// parameters) read key by key through the document would search its text for each key.
using TArchiveIndex = QHash<QString, IniDocument::SectionIndex>;

const IniDocument::SectionIndex* ArchiveIndexSection(const TArchiveIndex& index, const QString& section) {
    const auto found = index.constFind(section.trimmed().toCaseFolded());
    return found == index.cend() ? nullptr : &found.value();
}

int ArchiveIndexKeyCount(const TArchiveIndex& index, const QString& section) {
    const IniDocument::SectionIndex* found = ArchiveIndexSection(index, section);
    return found ? found->keyCount : 0;
}

QString ArchiveIndexText(const TArchiveIndex& index, const QString& section, const QString& key) {
    const IniDocument::SectionIndex* found = ArchiveIndexSection(index, section);
    return found ? found->values.value(key.trimmed().toCaseFolded()) : QString();
}

int ArchiveIndexInt(const TArchiveIndex& index, const QString& section, const QString& key, int fallback) {
    bool ok = false;
    const int value = ArchiveIndexText(index, section, key).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

QStringList ArchiveIndexLines(const TArchiveIndex& index, const QString& section) {
    QStringList lines;
    const int count = ArchiveIndexKeyCount(index, section);
    for (int i = 1; i <= count; ++i) {
        lines.append(ArchiveIndexText(index, section, QStringLiteral("line%1").arg(i)));
    }
    return lines;
}

QString ArchiveIndexSql(const TArchiveIndex& index, const QString& section, int dialect) {
    QStringList lines;
    for (const QString& line : ArchiveIndexLines(index, section)) {
        if (!line.isEmpty()) {
            lines.append(AdaptNullFunctionCalls(line, dialect));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

int ArchiveInt(const IniDocument& ini, const QString& section, const QString& key, int fallback) {
    bool ok = false;
    const int value = ini.Value(section, key).value_or(QString()).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

QString ArchiveText(const IniDocument& ini, const QString& section, const QString& key) {
    return ini.Value(section, key).value_or(QString());
}

QStringList ReadArchiveLines(const IniDocument& ini, const QString& section) {
    return ArchiveIndexLines(ini.IndexSections(), section);
}

QString ReadArchiveSql(const IniDocument& ini, const QString& section, int dialect) {
    return ArchiveIndexSql(ini.IndexSections(), section, dialect);
}

void WriteArchiveLines(IniDocument& ini, const QString& section, const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        ini.SetValue(section, QStringLiteral("line%1").arg(i + 1), line);
    }
}

QList<TArchiveQuery> ReadArchiveQueries(const IniDocument& ini, int dialect, int seriesKeys) {
    QList<TArchiveQuery> queries;
    const TArchiveIndex index = ini.IndexSections();
    const int count = ArchiveIndexKeyCount(index, QStringLiteral("QUERIES"));
    for (int n = 1; n <= count; ++n) {
        TArchiveQuery query;
        query.Name = ArchiveIndexText(index, QStringLiteral("QUERIES"), QStringLiteral("name%1").arg(n));
        if (query.Name.isEmpty()) {
            continue;
        }
        const QString section = QStringLiteral("QUERY%1").arg(n);
        query.Number = n;
        query.BaseTimeout = ArchiveIndexInt(index, section, QStringLiteral("basetimeout"), 60);
        query.DayTimeout = ArchiveIndexInt(index, section, QStringLiteral("daytimeout"), 0);
        query.Flags = ArchiveIndexInt(index, section, QStringLiteral("flags"), 0);
        query.Sql = ArchiveIndexSql(index, section, dialect);
        for (int i = 1; i <= seriesKeys; ++i) {
            query.Series.append(ArchiveIndexText(index, section, QStringLiteral("series%1").arg(i)));
        }
        queries.append(query);
    }
    return queries;
}

QString WriteArchiveQuery(IniDocument& ini, const TArchiveQuery& query, bool withFlags) {
    const QString section = QStringLiteral("QUERY%1").arg(query.Number);
    ini.SetValue(QStringLiteral("QUERIES"), QStringLiteral("name%1").arg(query.Number), query.Name);
    ini.SetValue(section, QStringLiteral("basetimeout"), QString::number(query.BaseTimeout));
    ini.SetValue(section, QStringLiteral("daytimeout"), QString::number(query.DayTimeout));
    if (withFlags) {
        ini.SetValue(section, QStringLiteral("flags"), QString::number(query.Flags));
    }
    WriteArchiveLines(ini, section, query.Sql);
    return section;
}

void WriteArchiveParameters(IniDocument& ini, const QList<TReportParameter*>& parameters) {
    for (int n = 0; n < parameters.size(); ++n) {
        const TReportParameter* parameter = parameters[n];
        ini.SetValue(QStringLiteral("PARAMS"), QStringLiteral("param%1").arg(n + 1),
                     QStringLiteral("%1;%2;%3;\"%4\"")
                         .arg(parameter->Name)
                         .arg(parameter->Type)
                         .arg(parameter->Value, parameter->Description));
    }
}

void ReadArchiveParameters(const IniDocument& ini, const QList<QPair<QString, QString>>& gridValues,
                           QList<TReportParameter*>& parameters) {
    qDeleteAll(parameters);
    parameters.clear();
    const TArchiveIndex index = ini.IndexSections();
    const int count = ArchiveIndexKeyCount(index, QStringLiteral("PARAMS"));
    for (int n = 1; n <= count; ++n) {
        const QString line =
            ArchiveIndexText(index, QStringLiteral("PARAMS"), QStringLiteral("param%1").arg(n));
        TReportParameter* parameter = line.isEmpty() ? nullptr : ArchiveParameterOfLine(line);
        if (!parameter) {
            continue;
        }
        for (const auto& [gridName, gridValue] : gridValues) {
            if (gridName.compare(parameter->Name, Qt::CaseInsensitive) != 0) {
                continue;
            }
            parameter->Edited = false;
            parameter->Value = parameter->Type == TReportParameter::ptFloat
                                   ? QString::asprintf("%lf", FiniteNumberOr(gridValue, QLocale(), 0))
                                   : gridValue;
            break;
        }
        parameters.append(parameter);
    }
}
