/*
 * Holds the SQL differences between database dialects and converts date-times between day counts
 * and stored text. The dialect comes from the connection string, and the name and LIKE helpers
 * then shape SQL text by it. A date-time is a count of days with the time of day as its fraction;
 * on the way out it is rounded to the millisecond, range-checked and printed as fixed-width text,
 * and on the way in text is scanned into parts that are checked before a day count is made. The
 * last functions sort driver errors by their native codes. The only state is a word set built
 * once, so no order of calls is needed.
 */
#include "datastore/sql/dialect.h"

#include <QDateTime>
#include <QSet>
#include <QSqlError>
#include <QStringList>
#include <cmath>

#include "datastore/sql/query_error.h"

namespace {

// Words PostgreSQL does not take as a bare column name.
const QSet<QString>& PostgreSqlReservedWords() {
    // Built on the first call and only read afterwards; C++ makes the initialization of a local
    // static safe against threads arriving together. The words must be in upper case, because
    // SqlName looks up the upper-cased name and a lower-case entry would never match.
    static const QSet<QString> words = [] {
        const char* list[] = {"ALL",
                              "ANALYSE",
                              "ANALYZE",
                              "AND",
                              "ANY",
                              "ARRAY",
                              "AS",
                              "ASC",
                              "ASYMMETRIC",
                              "AUTHORIZATION",
                              "BINARY",
                              "BOTH",
                              "CASE",
                              "CAST",
                              "CHECK",
                              "COLLATE",
                              "COLLATION",
                              "COLUMN",
                              "CONCURRENTLY",
                              "CONSTRAINT",
                              "CREATE",
                              "CROSS",
                              "CURRENT_CATALOG",
                              "CURRENT_DATE",
                              "CURRENT_ROLE",
                              "CURRENT_SCHEMA",
                              "CURRENT_TIME",
                              "CURRENT_TIMESTAMP",
                              "CURRENT_USER",
                              "DEFAULT",
                              "DEFERRABLE",
                              "DESC",
                              "DISTINCT",
                              "DO",
                              "ELSE",
                              "END",
                              "EXCEPT",
                              "FALSE",
                              "FETCH",
                              "FOR",
                              "FOREIGN",
                              "FREEZE",
                              "FROM",
                              "FULL",
                              "GRANT",
                              "GROUP",
                              "HAVING",
                              "ILIKE",
                              "IN",
                              "INITIALLY",
                              "INNER",
                              "INTERSECT",
                              "INTO",
                              "IS",
                              "ISNULL",
                              "JOIN",
                              "LATERAL",
                              "LEADING",
                              "LEFT",
                              "LIKE",
                              "LIMIT",
                              "LOCALTIME",
                              "LOCALTIMESTAMP",
                              "NATURAL",
                              "NOT",
                              "NOTNULL",
                              "NULL",
                              "OFFSET",
                              "ON",
                              "ONLY",
                              "OR",
                              "ORDER",
                              "OUTER",
                              "OVERLAPS",
                              "PLACING",
                              "PRIMARY",
                              "REFERENCES",
                              "RETURNING",
                              "RIGHT",
                              "SELECT",
                              "SESSION_USER",
                              "SIMILAR",
                              "SOME",
                              "SYMMETRIC",
                              "TABLE",
                              "TABLESAMPLE",
                              "THEN",
                              "TO",
                              "TRAILING",
                              "TRUE",
                              "UNION",
                              "UNIQUE",
                              "USER",
                              "USING",
                              "VARIADIC",
                              "VERBOSE",
                              "WHEN",
                              "WHERE",
                              "WINDOW",
                              "WITH"};
        QSet<QString> set;
        for (const char* word : list) {
            set.insert(QString::fromLatin1(word));
        }
        return set;
    }();
    return words;
}

// The trimmed value of the first entry whose key is Provider in any case, or an empty string when
// there is none. " provider = SQLite " gives "SQLite".
QString ProviderOf(const QString& connectionString) {
    for (const QString& part : connectionString.split(QLatin1Char(';'))) {
        const int equals = part.indexOf(QLatin1Char('='));
        // An entry without "=" or with nothing before it has no key and is passed over. Only the
        // first "=" divides, so the value may hold more of them.
        if (equals > 0 &&
            part.left(equals).trimmed().compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0) {
            return part.mid(equals + 1).trimmed();
        }
    }
    return QString();
}

}  // namespace

// The Provider entry decides first, by its beginning, so "SQLite" wins even if a file path further
// on contains one of the names searched for below.
int DialectOfConnectionString(const QString& connectionString) {
    const QString provider = ProviderOf(connectionString).toUpper();
    if (provider.startsWith(QLatin1String("SQLITE"))) {
        return kDialectSQLite;
    }
    if (provider.startsWith(QLatin1String("POSTGRESQL"))) {
        return kDialectPostgreSQL;
    }
    // From here the whole string is searched, not just the provider. Jet strings are answered with
    // SQLite and the SQL Server providers with PostgreSQL: "Provider=SQLOLEDB.1;Data Source=x"
    // gives kDialectPostgreSQL.
    const QString upper = connectionString.toUpper();
    if (upper.contains(QLatin1String("JET.OLEDB"))) {
        return kDialectSQLite;
    }
    if (upper.contains(QLatin1String("SQLNCLI")) || upper.contains(QLatin1String("SQLOLEDB"))) {
        return kDialectPostgreSQL;
    }
    if (upper.contains(QLatin1String("ORAOLEDB"))) {
        return kDialectOracle;
    }
    return kDialectOther;
}

// Quotes a name only when it is in the reserved list, whatever the dialect. Any other name comes
// back unchanged, so it must already be valid as a bare identifier. "User" becomes "user" in
// quotes on PostgreSQL and keeps its capital, also in quotes, elsewhere.
QString SqlName(int dialect, const QString& name) {
    if (!PostgreSqlReservedWords().contains(name.toUpper())) {
        return name;
    }
    // PostgreSQL folds bare names to lower case; a quoted name must match that.
    const QString spelled = dialect == kDialectPostgreSQL ? name.toLower() : name;
    return QLatin1Char('"') + spelled + QLatin1Char('"');
}

// Joins the names with commas and no blanks, each passed through SqlName; an empty list gives an
// empty string.
QString SqlNames(int dialect, const QStringList& names) {
    QStringList result;
    result.reserve(names.size());
    for (const QString& name : names) {
        result.append(SqlName(dialect, name));
    }
    return result.join(QLatin1Char(','));
}

// Column and pattern go into the SQL as they are: the column must already be quoted where needed,
// and the pattern must be an SQL expression such as a quoted literal or a placeholder. PostgreSQL
// needs ILIKE because its LIKE is case-sensitive, whereas SQLite's LIKE by default ignores the
// case of ASCII letters only.
QString CaseInsensitiveLike(int dialect, const QString& column, const QString& pattern) {
    const char* op = dialect == kDialectPostgreSQL ? " ILIKE " : " LIKE ";
    return column + QLatin1String(op) + pattern;
}

namespace {

// The first and the last millisecond the stored form holds, as day counts rounded to the
// millisecond: 0001-01-01 00:00:00.000 and 9999-12-31 23:59:59.999.
constexpr double kFirstStorableMs = -693593.0 * kSecondsPerDay * 1000.0;
// 2958466 is the day after 9999-12-31, so one millisecond less is the last instant of that day.
constexpr double kLastStorableMs = 2958466.0 * kSecondsPerDay * 1000.0 - 1.0;

}  // namespace

// A value less than half a millisecond before the year 10000 rounds up into it and is refused,
// which keeps a five-digit year out of the text. Infinities fall outside the bounds too.
bool IsStorableDateTime(TDateTime value) {
    // Compared once rounded, as the text is made: NaN fails both comparisons.
    const double ms = std::round(value * kSecondsPerDay * 1000.0);
    return ms >= kFirstStorableMs && ms <= kLastStorableMs;
}

// Gives an empty string for a value that cannot be stored, so callers that must not lose a value
// check first, as DateTimeToDatabase does. Each field is zero-padded to a fixed width, so the
// texts sort in order of time.
QString DateTimeToSqlText(TDateTime value) {
    if (!IsStorableDateTime(value)) {
        return QString();
    }
    // Round to the millisecond first so that 23:59:59.9996 does not print as 24:00.
    const double ms = std::round(value * kSecondsPerDay * 1000.0);
    // Rounding down, not toward zero, keeps the time of day positive before day 0: -0.25 is
    // -21600000 ms, which gives day -1 and 64800000 ms, that is 18:00 on the day before.
    const double day = std::floor(ms / (kSecondsPerDay * 1000.0));
    // Whole milliseconds in this range are exact in a double, so the difference lies between 0 and
    // 86399999 with no rounding error. For 1.25, 108000000 ms less one day leaves 21600000,
    // printed as 06:00:00.000.
    const qint64 msOfDay = static_cast<qint64>(ms - day * kSecondsPerDay * 1000.0);
    const QDate date = QDate::fromJulianDay(static_cast<qint64>(day) + kDateTimeEpochJulianDay);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", date.year(), date.month(), date.day(),
                             static_cast<int>(msOfDay / 3600000), static_cast<int>(msOfDay / 60000 % 60),
                             static_cast<int>(msOfDay / 1000 % 60), static_cast<int>(msOfDay % 1000));
}

// Throws EDatabaseError with the raw number in its text, since such a value has no date form to
// show.
void RequireStorableDateTime(TDateTime value) {
    if (!IsStorableDateTime(value)) {
        throw EDatabaseError(QStringLiteral("'%1' is not a valid date and time").arg(QString::number(value, 'g', 15)));
    }
}

// Throws for a value out of range, so the empty string of DateTimeToSqlText never reaches the
// database as a date.
QVariant DateTimeToDatabase(int dialect, TDateTime value) {
    // Both take the text: SQLite stores it, PostgreSQL casts it to its timestamp. No
    // time-zone conversion happens on the way, so the wall-clock time is kept.
    (void)dialect;
    RequireStorableDateTime(value);
    return DateTimeToSqlText(value);
}

namespace {

// An invalid time counts as midnight; the QDate case of DateTimeFromDatabase relies on this by
// passing an empty QTime.
TDateTime FromWallClock(const QDate& date, const QTime& time) {
    return static_cast<double>(date.toJulianDay() - kDateTimeEpochJulianDay) +
           (time.isValid() ? time.msecsSinceStartOfDay() : 0) / (kSecondsPerDay * 1000.0);
}

// The numbers of a date-time text: "YYYY-M-D", optionally followed (after a space or
// a "T") by "H:MM", ":SS" and "." with one to six digits of the second, with blanks
// around it. Read by hand: every date of every row of a query passes here.
struct TDateTimeTextParts {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    int Fraction = 0;        // the digits after the point, as a number
    int FractionDigits = 0;  // how many there were
};

// The code unit of a text as a number: UTF-16 in a QString, UTF-8 bytes straight from a
// database (a byte above 127 is no digit, blank or separator, as its character is not).
inline unsigned CodeOf(QChar c) { return c.unicode(); }
inline unsigned CodeOf(char c) { return static_cast<unsigned char>(c); }
inline bool IsBlank(QChar c) { return c.isSpace(); }
// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
inline bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Checks only the form, not the ranges: month 13 or hour 99 passes here and is refused in
// DateTimeOfParts. The helpers share and advance the cursor `at`, testing it against `end` before
// each read, so the text needs no terminating zero. Parts the text lacks are not written, so
// `parts` should come in fresh, with its zeros.
template <class Char>
bool ScanDateTimeText(const Char* at, const Char* const end, TDateTimeTextParts& parts) {
    const auto skipBlanks = [&] {
        while (at < end && IsBlank(*at)) ++at;
    };
    // Reads `least` to `most` ASCII digits into `number`.
    const auto digits = [&](int least, int most, int& number, int* count = nullptr) {
        int read = 0;
        number = 0;
        // Stops after `most` digits even if more follow; the surplus digit then makes the next
        // literal or the final end check fail. The cursor stays advanced on failure, so a caller
        // must give up or restore it.
        while (read < most && at < end && CodeOf(*at) >= '0' && CodeOf(*at) <= '9') {
            number = number * 10 + static_cast<int>(CodeOf(*at) - '0');
            ++at;
            ++read;
        }
        if (count) *count = read;
        return read >= least;
    };
    const auto literal = [&](char c) {
        if (at >= end || CodeOf(*at) != static_cast<unsigned char>(c)) return false;
        ++at;
        return true;
    };
    skipBlanks();
    if (!digits(4, 4, parts.Year) || !literal('-') || !digits(1, 2, parts.Month) || !literal('-') ||
        !digits(1, 2, parts.Day)) {
        return false;
    }
    if (at < end && (CodeOf(*at) == ' ' || CodeOf(*at) == 'T')) {
        // Remembered because the blank after a date may be trailing space rather than the start of
        // a time.
        const Char* const beforeTime = at;
        ++at;
        if (digits(1, 2, parts.Hour) && literal(':') && digits(2, 2, parts.Minute)) {
            if (literal(':')) {
                if (!digits(2, 2, parts.Second)) return false;
                // The point is optional, but once there it needs a digit: "12:30:05." is refused.
                // A seventh digit is left unread and fails the end check.
                if (literal('.') && !digits(1, 6, parts.Fraction, &parts.FractionDigits)) return false;
            }
        } else {
            // Only blanks may follow the date then.
            at = beforeTime;
            parts.Hour = parts.Minute = 0;
        }
    }
    skipBlanks();
    // Anything left over refuses the text, including a zone suffix such as "Z" or "+02".
    return at == end;
}

bool ScanDateTimeText(const QString& text, TDateTimeTextParts& parts) {
    return ScanDateTimeText(text.constData(), text.constData() + text.size(), parts);
}

// Turns scanned parts into a day count and writes `result` only on success. QDate refuses days
// that do not exist, such as 2023-02-29.
bool DateTimeOfParts(const TDateTimeTextParts& parts, TDateTime& result) {
    const QDate date(parts.Year, parts.Month, parts.Day);
    if (!date.isValid()) {
        return false;
    }
    int ms = 0;
    if (parts.FractionDigits > 0) {
        // The digit count gives the fraction its scale: "5" is 5 / 10, or 500 ms, while "05" is 5
        // / 100, or 50 ms. ".9996" rounds to 1000 ms, which simply carries over in the sum below,
        // into the next day if need be.
        ms = static_cast<int>(std::lround(parts.Fraction / std::pow(10.0, parts.FractionDigits) * 1000.0));
    }
    if (parts.Hour > 23 || parts.Minute > 59 || parts.Second > 59) {
        return false;
    }
    const qint64 msOfDay = ((parts.Hour * 60LL + parts.Minute) * 60 + parts.Second) * 1000 + ms;
    result = static_cast<double>(date.toJulianDay() - kDateTimeEpochJulianDay) +
             msOfDay / (kSecondsPerDay * 1000.0);
    return true;
}

bool ParseDateTimeText(const QString& text, TDateTime& result) {
    TDateTimeTextParts parts;
    return ScanDateTimeText(text, parts) && DateTimeOfParts(parts, result);
}

}  // namespace

// Reads bytes straight from a database without making a QString. It takes the date form only; a
// number written as text is refused here, unlike in DateTimeFromDatabase.
bool DateTimeFromStoredText(const char* text, qsizetype length, TDateTime& result) {
    TDateTimeTextParts parts;
    return ScanDateTimeText(text, text + length, parts) && DateTimeOfParts(parts, result);
}

// Answers for the form alone, so "2024-13-45" looks like a date-time although it cannot be
// converted to one.
bool LooksLikeDateTimeText(const QString& text) {
    TDateTimeTextParts parts;
    return ScanDateTimeText(text, parts);
}

// False means that there is no usable date-time, as for NULL; `result` should be read only after
// true.
bool DateTimeFromDatabase(const QVariant& value, TDateTime& result) {
    if (value.isNull() || !value.isValid()) {
        return false;
    }
    switch (value.metaType().id()) {
        case QMetaType::QDateTime: {
            // The wall-clock time as stored; no zone conversion.
            const QDateTime dateTime = value.toDateTime();
            result = FromWallClock(dateTime.date(), dateTime.time());
            return dateTime.isValid();
        }
        case QMetaType::QDate:
            result = FromWallClock(value.toDate(), QTime());
            return value.toDate().isValid();
        // A time alone becomes a fraction of day 0: 06:00 gives 0.25.
        case QMetaType::QTime:
            result = value.toTime().msecsSinceStartOfDay() / (kSecondsPerDay * 1000.0);
            return true;
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            const QString text = value.toString();
            // The date form is tried first and cannot take a plain number by mistake, since it
            // needs a "-" after four digits. "45000.5" fails it and is then read as a day count.
            if (ParseDateTimeText(text, result)) {
                return true;
            }
            bool ok = false;
            const double number = text.trimmed().toDouble(&ok);
            if (ok) {
                result = number;
            }
            return ok;
        }
        // Numeric columns are taken as day counts already, without conversion.
        default: {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (ok) {
                result = number;
            }
            return ok;
        }
    }
}

// The driver gives codes as text, hence the string comparison. The message is searched as well,
// which still recognizes SQLite's failure when the code is not one of the extended ones.
bool IsUniqueViolation(const QSqlError& error) {
    const QString code = error.nativeErrorCode();
    // PostgreSQL's SQLSTATE; SQLite's extended codes for UNIQUE and PRIMARY KEY.
    if (code == QLatin1String("23505") || code == QLatin1String("2067") || code == QLatin1String("1555")) {
        return true;
    }
    return error.databaseText().contains(QLatin1String("UNIQUE constraint failed"), Qt::CaseInsensitive);
}

// Both codes say that a statement was interrupted, not by what, so one cancelled for another
// reason also counts as timed out here.
bool IsStatementTimeout(const QSqlError& error) {
    const QString code = error.nativeErrorCode();
    // PostgreSQL's query_canceled; SQLite's SQLITE_INTERRUPT from the progress check.
    return code == QLatin1String("57014") || code == QLatin1String("9");
}
