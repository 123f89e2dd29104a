#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "platform/ini_document.h"

class TReportParameter;

// One query of an archive: its name in QUERIES and its own section QUERYn.
struct TArchiveQuery {
    int Number = 0;  // n of "name"n and QUERYn
    QString Name;
    int BaseTimeout = 60;
    int DayTimeout = 0;
    int Flags = 0;  // report archives only
    QString Sql;
    QStringList Series;  // the non-empty "series"i of QUERYn in the order of i (chart archives)
};

// The sections that chart and report archives write alike: numbered "lineN" keys,
// "paramN" parameter lines, and plain values with their defaults.

// What one archive may hold. Reading takes time in proportion to the archive, but an
// editor shows every query, parameter and line it reads, so an archive beyond these is
// refused with a message rather than loaded.
inline constexpr int kArchiveMaxQueries = 100000;
inline constexpr int kArchiveMaxParameters = 10000;
inline constexpr int kArchiveMaxLines = 200000;  // of one text: a query's SQL, a stylesheet, a description

// Why an archive is refused: a number outside its field's range, or more than the
// limits above. The readers below throw it; the archive's import turns it into its
// message and loads nothing.
struct EArchiveRefused {
    QString Message;
};

// The key's value as a number within `low` to `high`; `fallback` when missing or not a
// number. A number outside the range ("1e300", "inf", "nan" included) throws
// EArchiveRefused naming the key and the value.
int ArchiveIntInRange(const qorv::platform::IniDocument& ini, const QString& section, const QString& key,
                      int fallback, int low, int high);
double ArchiveNumberInRange(const qorv::platform::IniDocument& ini, const QString& section, const QString& key,
                            double fallback, double low, double high);

// The key's value as an integer; `fallback` when missing or not a number.
int ArchiveInt(const qorv::platform::IniDocument& ini, const QString& section, const QString& key, int fallback);
// The key's value; empty when missing.
QString ArchiveText(const qorv::platform::IniDocument& ini, const QString& section, const QString& key);

// Lines "line1" to "lineK", K being the number of keys of the section; a missing key
// gives an empty line. More than kArchiveMaxLines throw EArchiveRefused.
QStringList ReadArchiveLines(const qorv::platform::IniDocument& ini, const QString& section);
// The same with empty lines dropped and the null-function calls adapted to `dialect`:
// the SQL of an archived query.
QString ReadArchiveSql(const qorv::platform::IniDocument& ini, const QString& section, int dialect);
// Writes the text's lines (LF or CR LF) as "line1" ... of the section.
void WriteArchiveLines(qorv::platform::IniDocument& ini, const QString& section, const QString& text);

// Every query of QUERIES with a name, its SQL read by ReadArchiveSql and the values of
// its series keys from "series1" to "series" + `seriesKeys`.
// Time-outs outside the query editor's ranges and more than kArchiveMaxQueries queries
// throw EArchiveRefused.
QList<TArchiveQuery> ReadArchiveQueries(const qorv::platform::IniDocument& ini, int dialect, int seriesKeys = 0);
// Writes the query's name into QUERIES and its time-outs, `flags` when given, and SQL
// lines into QUERYn; returns the section's name.
QString WriteArchiveQuery(qorv::platform::IniDocument& ini, const TArchiveQuery& query, bool withFlags);

// Writes the parameters as "param1" ... of PARAMS: name;type;value;"description".
void WriteArchiveParameters(qorv::platform::IniDocument& ini, const QList<TReportParameter*>& parameters);
// Replaces `parameters` (deleting the old ones) by the lines of PARAMS. A line of
// fewer than four fields is skipped. A parameter whose name a row of `gridValues`
// (name, value as the editor's grid showed it before the import) bears, ignoring case,
// takes the row's value and is not marked edited. More than kArchiveMaxParameters
// lines throw EArchiveRefused.
void ReadArchiveParameters(const qorv::platform::IniDocument& ini, const QList<QPair<QString, QString>>& gridValues,
                           QList<TReportParameter*>& parameters);
