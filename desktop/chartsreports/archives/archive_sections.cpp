/*
 * Converts between an IniDocument archive and the queries, SQL lines and parameters kept in it.
 * Readers take a section's key count, check it against a limit and then look up numbered keys from
 * 1 to that count, so a number above the count is not found. Too many keys or a range-checked
 * number outside its range ends the read with EArchiveRefused, whereas a missing or unreadable
 * number takes its fallback. Writers use the same numbered key names, and the null function calls
 * in SQL are adapted to the dialect on reading only.
 */
#include "desktop/chartsreports/archives/archive_sections.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "datastore/common/number_input.h"
#include "datastore/common/report_parameter.h"
#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"
#include "desktop/chartsreports/archives/sql_null_function.h"

using qorv::platform::IniDocument;

namespace {

// The query editor's time-out ranges (seconds): a longer time-out would overflow the
// time-out of a long period.
constexpr int kArchiveMaxBaseTimeout = 900;
constexpr int kArchiveMaxDayTimeout = 60;

// Splits one PARAMS line; fewer than four fields give none.
TReportParameter* ArchiveParameterOfLine(const QString& line) {
    // The fields are name, type, value and description, in that order; anything after the fourth
    // is ignored. The returned object is newly allocated and belongs to the caller.
    TStringList fields;
    SplitDelimitedText(line, QStringLiteral(";"), QStringLiteral("\""), fields);
    if (fields.Count() < 4) {
        return nullptr;
    }
    QString description = fields[3];
    if (description.size() >= 2 && description.startsWith(QLatin1Char('"')) && description.endsWith(QLatin1Char('"'))) {
        description = description.mid(1, description.size() - 2);
    }
    // Only the leading digits count: "4abc" gives type 4, while text without a leading number
    // gives 0.
    static const QRegularExpression kLeadingInteger(QStringLiteral("^\\s*[-+]?\\d+"));
    const QRegularExpressionMatch match = kLeadingInteger.match(fields[1]);
    const int type = match.hasMatch() ? match.captured().trimmed().toInt() : 0;
    auto* parameter = new TReportParameter(fields[0], type, fields[2], description);
    // Stays true unless ReadArchiveParameters finds a grid row of the same name.
    parameter->Edited = true;
    return parameter;
}

// Reading goes through the document's own look-ups, each of which takes constant time,
// so an archive is read in time in proportion to its size.
using TArchiveIndex = IniDocument;

int ArchiveIndexKeyCount(const TArchiveIndex& index, const QString& section) {
    return index.KeyCount(section);
}

[[noreturn]] void RefuseArchive(const QString& message) {
    throw EArchiveRefused{message};
}

void CheckArchiveCount(int count, int limit, const char* what, const QString& section) {
    // A count equal to the limit is accepted. Callers check before their loop, so a huge section
    // is refused before its entries are collected.
    if (count > limit) {
        RefuseArchive(QStringLiteral("The archive holds %1 %2 in [%3]; at most %4 are read")
                          .arg(count)
                          .arg(QLatin1String(what), section)
                          .arg(limit));
    }
}

QString ArchiveRangeText(double value) {
    // Up to 12 significant digits without trailing zeros, so a bound of 900 reads as 900 in the
    // message.
    return QString::number(value, 'g', 12);
}

[[noreturn]] void RefuseArchiveValue(const QString& section, const QString& key, const QString& text, double low,
                                     double high) {
    RefuseArchive(QStringLiteral("The value %1=%2 in [%3] lies outside %4 to %5")
                      .arg(key, text.trimmed(), section, ArchiveRangeText(low), ArchiveRangeText(high)));
}

// The values of "series1" to "series" + `seriesKeys` in key order, found among the
// section's keys (an archive names few of the series a chart may have).
QStringList ArchiveIndexSeries(const TArchiveIndex& index, const QString& section, int seriesKeys) {
    static const QString kPrefix = QStringLiteral("series");
    QList<QPair<int, QString>> numbered;
    QSet<int> seen;
    for (const QString& key : index.Keys(section)) {
        bool ok = false;
        const QString folded = key.toCaseFolded();
        // Without the prefix toInt is not called and ok stays false, so the test below rejects
        // foreign keys and bad numbers alike.
        const int number = folded.startsWith(kPrefix) ? folded.mid(kPrefix.size()).toInt(&ok) : 0;
        // "series01" is not "series1"; a key written twice counts once.
        if (!ok || number < 1 || number > seriesKeys || folded != kPrefix + QString::number(number) ||
            seen.contains(number)) {
            continue;
        }
        // Noted before the value is looked at, so a number with an empty value is also finished
        // with.
        seen.insert(number);
        const QString value = ArchiveText(index, section, key);
        if (!value.isEmpty()) {
            numbered.append({number, value});
        }
    }
    // Sorted by number, not by text or place in the file: series10 comes after series2.
    std::sort(numbered.begin(), numbered.end(),
              [](const QPair<int, QString>& a, const QPair<int, QString>& b) { return a.first < b.first; });
    QStringList series;
    for (const auto& [number, name] : numbered) {
        series.append(name);
    }
    return series;
}

QStringList ArchiveIndexLines(const TArchiveIndex& index, const QString& section) {
    QStringList lines;
    const int count = ArchiveIndexKeyCount(index, section);
    CheckArchiveCount(count, kArchiveMaxLines, "lines", section);
    // The count covers the section's other keys too. A query section with three lines and two
    // time-outs has count 5, so line4 and line5 come back as empty strings. The limit likewise
    // applies to all keys, not only to lines.
    for (int i = 1; i <= count; ++i) {
        lines.append(ArchiveText(index, section, QStringLiteral("line%1").arg(i)));
    }
    return lines;
}

QString ArchiveIndexSql(const TArchiveIndex& index, const QString& section, int dialect) {
    QStringList lines;
    for (const QString& line : ArchiveIndexLines(index, section)) {
        // Removes blank SQL lines along with the empty entries that the section's other keys
        // cause.
        if (!line.isEmpty()) {
            lines.append(AdaptNullFunctionCalls(line, dialect));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

int ArchiveIntInRange(const IniDocument& ini, const QString& section, const QString& key, int fallback, int low,
                      int high) {
    const QString text = ArchiveText(ini, section, key);
    bool ok = false;
    // Parsed as 64 bits so that 3000000000 is refused as out of range; a 32-bit parse would fail
    // and quietly give the fallback. For a base time-out, 901 is refused, while "abc" or a missing
    // key gives 60.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok) {
        return fallback;
    }
    if (value < low || value > high) {
        RefuseArchiveValue(section, key, text, low, high);
    }
    return static_cast<int>(value);
}

double ArchiveNumberInRange(const IniDocument& ini, const QString& section, const QString& key, double fallback,
                            double low, double high) {
    const QString text = ArchiveText(ini, section, key);
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok) {
        return fallback;
    }
    if (!std::isfinite(value) || value < low || value > high) {
        RefuseArchiveValue(section, key, text, low, high);
    }
    return value;
}

int ArchiveInt(const IniDocument& ini, const QString& section, const QString& key, int fallback) {
    bool ok = false;
    // Unlike ArchiveIntInRange this refuses nothing: a number too large for an int gives the
    // fallback as well.
    const int value = ini.Value(section, key).value_or(QString()).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

QString ArchiveText(const IniDocument& ini, const QString& section, const QString& key) {
    return ini.Value(section, key).value_or(QString());
}

QStringList ReadArchiveLines(const IniDocument& ini, const QString& section) {
    return ArchiveIndexLines(ini, section);
}

QString ReadArchiveSql(const IniDocument& ini, const QString& section, int dialect) {
    return ArchiveIndexSql(ini, section, dialect);
}

void WriteArchiveLines(IniDocument& ini, const QString& section, const QString& text) {
    // Lines are numbered from 1 and blank ones are kept; an empty text still writes one empty
    // line1. No keys are removed, so a longer text already in the section would keep its last
    // lines.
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
    const TArchiveIndex& index = ini;
    const int count = ArchiveIndexKeyCount(index, QStringLiteral("QUERIES"));
    CheckArchiveCount(count, kArchiveMaxQueries, "queries", QStringLiteral("QUERIES"));
    for (int n = 1; n <= count; ++n) {
        TArchiveQuery query;
        query.Name = ArchiveText(index, QStringLiteral("QUERIES"), QStringLiteral("name%1").arg(n));
        if (query.Name.isEmpty()) {
            // An empty name skips the entry without renumbering the others: if name2 is empty, the
            // queries around it stay numbers 1 and 3.
            continue;
        }
        const QString section = QStringLiteral("QUERY%1").arg(n);
        query.Number = n;
        query.BaseTimeout = ArchiveIntInRange(index, section, QStringLiteral("basetimeout"), 60, 0,
                                                   kArchiveMaxBaseTimeout);
        query.DayTimeout = ArchiveIntInRange(index, section, QStringLiteral("daytimeout"), 0, 0,
                                                  kArchiveMaxDayTimeout);
        // Read without a range check, so any int the archive holds is passed on.
        query.Flags = ArchiveInt(index, section, QStringLiteral("flags"), 0);
        query.Sql = ArchiveIndexSql(index, section, dialect);
        query.Series = ArchiveIndexSeries(index, section, seriesKeys);
        queries.append(query);
    }
    return queries;
}

QString WriteArchiveQuery(IniDocument& ini, const TArchiveQuery& query, bool withFlags) {
    // The section follows query.Number, not a position in a list, so two queries with the same
    // number would overwrite each other's keys. The series are not written here; the returned
    // section name lets the caller add further keys.
    const QString section = QStringLiteral("QUERY%1").arg(query.Number);
    ini.SetValue(QStringLiteral("QUERIES"), QStringLiteral("name%1").arg(query.Number), query.Name);
    ini.SetValue(section, QStringLiteral("basetimeout"), QString::number(query.BaseTimeout));
    ini.SetValue(section, QStringLiteral("daytimeout"), QString::number(query.DayTimeout));
    // When left out, ReadArchiveQueries reads the flags as 0.
    if (withFlags) {
        ini.SetValue(section, QStringLiteral("flags"), QString::number(query.Flags));
    }
    WriteArchiveLines(ini, section, query.Sql);
    return section;
}

void WriteArchiveParameters(IniDocument& ini, const QList<TReportParameter*>& parameters) {
    for (int n = 0; n < parameters.size(); ++n) {
        const TReportParameter* parameter = parameters[n];
        // The description is put in quotes, which ArchiveParameterOfLine takes off again. Value
        // and description go in through a single arg call, so that a %4 inside the value stays
        // plain text.
        ini.SetValue(QStringLiteral("PARAMS"), QStringLiteral("param%1").arg(n + 1),
                     QStringLiteral("%1;%2;%3;\"%4\"")
                         .arg(parameter->Name)
                         .arg(parameter->Type)
                         .arg(parameter->Value, parameter->Description));
    }
}

void ReadArchiveParameters(const IniDocument& ini, const QList<QPair<QString, QString>>& gridValues,
                           QList<TReportParameter*>& parameters) {
    // The list owns its parameters, which must come from new. They are deleted before the count is
    // checked, so after a refusal the list is empty and old pointers into it are invalid.
    qDeleteAll(parameters);
    parameters.clear();
    const TArchiveIndex& index = ini;
    const int count = ArchiveIndexKeyCount(index, QStringLiteral("PARAMS"));
    CheckArchiveCount(count, kArchiveMaxParameters, "parameters", QStringLiteral("PARAMS"));
    for (int n = 1; n <= count; ++n) {
        const QString line =
            ArchiveText(index, QStringLiteral("PARAMS"), QStringLiteral("param%1").arg(n));
        TReportParameter* parameter = line.isEmpty() ? nullptr : ArchiveParameterOfLine(line);
        // An empty line or one with fewer than four fields is passed over; it does not fail the
        // whole import.
        if (!parameter) {
            continue;
        }
        // A value in the grid wins over the archive's, with names compared without case; the break
        // makes the first matching row count.
        for (const auto& [gridName, gridValue] : gridValues) {
            if (gridName.compare(parameter->Name, Qt::CaseInsensitive) != 0) {
                continue;
            }
            parameter->Edited = false;
            // Floats are rewritten with a point and six decimals, so 2.5 becomes 2.500000; other
            // types take the grid's text unchanged.
            parameter->Value = parameter->Type == TReportParameter::ptFloat
                                   ? QString::asprintf("%lf", FiniteNumberOr(gridValue, QLocale(), 0))
                                   : gridValue;
            break;
        }
        parameters.append(parameter);
    }
}
