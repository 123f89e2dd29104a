/*
 * Collects independent helpers for splitting and converting text, for angles and number display,
 * and for questions about the process and machine. Most work on their arguments alone; the memory
 * check also reads a replaceable probe, which a mutex guards. The process functions pass their
 * work to the platform layer. Some helpers build on others here: SplitUrl leaves host and port to
 * SplitHostPort, WrapAngleNear starts from WrapAngle, and UrlDecode reads its escapes with
 * HexToInt.
 */
#include "datastore/common/utilities.h"

#include <QHostInfo>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <mutex>

#include "datastore/common/date_time.h"
#include "platform/process.h"

bool IsProcessRunning(const QString& baseName) {
    return qorv::platform::IsProcessRunning(baseName);
}

bool IsProcessElevated() {
    return qorv::platform::IsProcessElevated();
}

namespace {

// Trims blanks and control characters, as the class library's Trim does.
QString TrimControl(const QString& text) {
    int start = 0;
    int end = static_cast<int>(text.size());
    // Code units up to the blank are cut; a no-break space (0xA0) stays.
    while (start < end && text[start].unicode() <= ' ') {
        ++start;
    }
    while (end > start && text[end - 1].unicode() <= ' ') {
        --end;
    }
    return text.mid(start, end - start);
}

}  // namespace

int SplitDelimitedText(const QString& line, const QString& separators, const QString& qualifier,
                       TStringList& fields) {
    QString separatorSet = separators;
    // The tab is put in before the cut to four characters, so that its two-character spelling
    // counts as one separator.
    separatorSet.replace(QLatin1String("\\t"), QLatin1String("\t"));
    separatorSet = separatorSet.left(4);
    const auto isSeparator = [&separatorSet](QChar c) { return separatorSet.contains(c); };
    const auto nextSeparator = [&](int from) {
        for (int i = from; i < line.size(); ++i) {
            if (isSeparator(line[i])) {
                return i;
            }
        }
        return static_cast<int>(line.size());
    };

    fields.Clear();
    if (line.isEmpty()) {
        return 0;
    }
    const int length = static_cast<int>(line.size());
    int p = 0;
    // Each pass reads one field starting at p. A separator at the end of the line sets p to the
    // length, and one more pass then adds an empty field: "a," gives "a" and "".
    while (true) {
        // The qualifier must stand right at the start of the field; after a blank it is ordinary
        // text.
        if (qualifier.isEmpty() || !QStringView(line).mid(p).startsWith(qualifier)) {
            const int end = nextSeparator(p);
            fields.Add(TrimControl(line.mid(p, end - p)));
            if (end >= length) {
                break;
            }
            p = end + 1;
            continue;
        }
        const int start = p + static_cast<int>(qualifier.size());
        int close = line.indexOf(qualifier, start);
        while (close >= 0) {
            const int after = close + static_cast<int>(qualifier.size());
            if (after >= length || isSeparator(line[after])) {
                break;
            }
            // A qualifier inside the field is stepped over and kept. With a comma and a double
            // quote, "a""b",c gives a""b and c.
            close = line.indexOf(qualifier, close + 1);
        }
        // Without a closing qualifier the rest of the line, separators included, becomes the last
        // field.
        if (close < 0) {
            fields.Add(line.mid(start));
            break;
        }
        fields.Add(line.mid(start, close - start));
        const int after = close + static_cast<int>(qualifier.size());
        if (after >= length) {
            break;
        }
        p = after + 1;
    }
    return fields.Count();
}

// The host name up to its first dot, in capitals; a computer without a name is reported as
// UNKNOWN.
QString GetComputerNameText() {
    const QString name = QHostInfo::localHostName().section(QLatin1Char('.'), 0, 0).toUpper().left(15);
    return name.isEmpty() ? QStringLiteral("UNKNOWN") : name;
}

QString SplitHostPort(const QString& address, int& port) {
    QString host = address.trimmed();
    // The scheme goes first, as its colon would otherwise be taken for the one before the port.
    const int scheme = host.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        host = host.mid(scheme + 3);
    }
    const int colon = host.indexOf(QLatin1Char(':'));
    // Without a colon the caller's port stays, so a default can be set before the call; "host:"
    // gives 0.
    if (colon >= 0) {
        bool ok = false;
        const int number = host.mid(colon + 1).toInt(&ok);
        port = ok ? number : 0;
        host = host.left(colon);
    }
    return host;
}

QString SplitUrl(const QString& url, QString& path, int& port) {
    QString rest;
    const int scheme = url.indexOf(QLatin1String("://"));
    rest = scheme >= 0 ? url.mid(scheme + 3) : url.trimmed();
    if (rest.endsWith(QLatin1Char('/')) || rest.endsWith(QLatin1Char('\\'))) {
        rest.chop(1);
    }
    // A backslash divides host and path only when there is no forward slash.
    int slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        slash = rest.indexOf(QLatin1Char('\\'));
    }
    QString hostPart = rest;
    path.clear();
    if (slash >= 0) {
        path = rest.mid(slash + 1);
        hostPart = rest.left(slash);
    }
    return SplitHostPort(hostPart, port);
}

QString JoinLines(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QString joined;
    for (const QString& line : text.split(lineBreak)) {
        if (!line.isEmpty()) {
            joined += line;
            joined += QLatin1Char(' ');
        }
    }
    return joined;
}

// Looks at the characters alone, so an empty name passes.
bool IsValidFileName(const QString& name) {
    static const QString forbidden = QStringLiteral("\\/<>:*?\"|");
    for (const QChar c : name) {
        if (forbidden.contains(c)) {
            return false;
        }
    }
    return true;
}

double BearingOf(double dx, double dy) {
    // The stored bearings were computed with 180 / 3.1416; keep the same scale so that
    // pages show the same figures as before.
    const double squared = dx * dx + dy * dy;
    // The angle to the north-south line, from 0 to about 90 degrees; the signs of dx and dy then
    // choose the quadrant. For dx 1 and dy -1 it is about 45 and the bearing 135; for dx -1 and dy
    // 1 the bearing is 315. A zero vector gives 0 instead of a division by zero.
    const double e = squared == 0 ? 0 : std::asin(std::fabs(dx) / std::sqrt(squared)) * 57.29564553093965;
    if (dx >= 0) {
        return dy >= 0 ? e : 180 - e;
    }
    return dy < 0 ? 180 + e : 360 - e;
}

double WrapAngle(double angle, double limit) {
    // An infinite angle would turn into NaN in the arithmetic below, so it is handed back as it
    // came.
    if (!std::isfinite(angle) || !std::isfinite(limit)) {
        return angle;
    }
    // Whole turns are taken off in one step, however large the angle. With limit 360, 725 needs
    // two turns and gives 5, 360 itself stays, and -30 becomes 330.
    if (angle > limit) {
        angle -= 360.0 * std::ceil((angle - limit) / 360.0);
    }
    if (angle < 0) {
        angle += 360.0 * std::ceil(-angle / 360.0);
    }
    return angle;
}

double WrapAngleNear(double angle, double reference) {
    const double wrapped = WrapAngle(angle, 360);
    // The turn is added only when the result does not pass the reference. For reference 370, an
    // angle of 5 becomes 365, but 20 stays 20 because 380 would lie beyond it.
    if (reference > 360 && reference >= wrapped + 360) {
        return wrapped + 360;
    }
    return wrapped;
}

// The length is kept, and different texts can give the same result: "a-b" and "a b" both become
// "a_b".
QString ToIdentifier(const QString& text) {
    QString result = text;
    for (QChar& c : result) {
        const char16_t u = c.unicode();
        const bool keep =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
        if (!keep) {
            c = QLatin1Char('_');
        }
    }
    return result;
}

std::uint32_t HexToInt(const QString& text) {
    int i = 0;
    while (i < text.size() && text[i].unicode() <= ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i + 1 < text.size() && text[i] == QLatin1Char('0') &&
        (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        i += 2;
    }
    std::uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(text[i].toLower());
        if (digit < 0) {
            break;
        }
        // More than eight digits wrap modulo 2^32, so the last eight count.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // A negative number comes back in two's complement: "-1" gives 0xFFFFFFFF.
    return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

QString TrimFloatText(double value) {
    QString text = QString::number(value, 'f', 6);
    // Texts without a point, such as "nan" and "inf", have nothing to trim.
    if (!text.contains(QLatin1Char('.'))) {
        return text;
    }
    // 1.5 goes from "1.500000" to "1.5"; 2 loses its zeros here and its point below.
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text;
}

namespace {

int IntegerDigits(double magnitude) {
    if (magnitude < 1) {
        return 1;
    }
    return std::min(20, static_cast<int>(std::floor(std::log10(magnitude))) + 1);
}

}  // namespace

int DecimalsForValue(int decimals, double value) {
    if (value == 0 || std::isnan(value)) {
        return decimals;
    }
    const double magnitude = std::fabs(value);
    int result;
    // Each further integer digit costs one decimal, and each further power of ten below 1 adds
    // one. With decimals 3, 123.4 gets 3 + 1 - 3 = 1; for 0.04 the reciprocal 25 has two digits,
    // which gives 3 + 2 - 1 = 4.
    if (magnitude >= 1) {
        result = decimals + 1 - IntegerDigits(magnitude);
    } else {
        result = decimals + IntegerDigits(std::floor(1 / magnitude)) - 1;
    }
    return std::clamp(result, 0, 6);
}

double TruncateToSecond(double time) {
    int hour, minute, second, millisecond;
    DecodeTime(time, hour, minute, second, millisecond);
    double timeOfDay = 0;
    // When the parts cannot be encoded, the time is returned unchanged.
    if (!TryEncodeTime(hour, minute, second, 0, timeOfDay)) {
        return time;
    }
    // The date as DecodeTime saw it: rounding to the millisecond may carry into the next day.
    return FromQDate(ToQDate(time)) + timeOfDay;
}

QString UrlDecode(const QString& text) {
    const QByteArray in = text.toUtf8();
    // Bytes are gathered first and decoded together at the end, because one character may span
    // several escapes, as "%C3%A9" does.
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            const std::uint32_t byte = HexToInt(QString::fromLatin1(in.mid(i + 1, 2)));
            // Zero also means that no hexadecimal digit was found, so "%zz" is copied as it
            // stands, and so is "%00".
            if (byte != 0) {
                out.append(static_cast<char>(byte & 0xFF));
                i += 2;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out);
}

namespace {

std::mutex memoryProbeMutex;
MemoryProbe memoryProbe;

}  // namespace

void SetMemoryProbe(MemoryProbe probe) {
    std::lock_guard lock(memoryProbeMutex);
    memoryProbe = std::move(probe);
}

bool IsVirtualMemoryAbove(int megabytes) {
    std::uint64_t used;
    {
        std::lock_guard lock(memoryProbeMutex);
        // The probe runs while the mutex is held, so it must not call SetMemoryProbe or this
        // function itself.
        used = memoryProbe ? memoryProbe() : qorv::platform::ResidentMemoryBytes();
    }
    // Widening before the multiplication keeps 4096 MiB and more from overflowing an int.
    return used > static_cast<std::uint64_t>(megabytes) * 1048576u;
}

void RestartProgram(const QString& commandLine) {
    qorv::platform::StartDetached(commandLine);
}

std::unique_ptr<TStringList> ParseNameValueList(const QString& text, QChar separator) {
    auto list = std::make_unique<TStringList>(false);
    QString source = text.trimmed();
    if (source.isEmpty()) {
        return list;
    }
    // The closing separator makes the last pair end in the same branch as the others.
    if (!source.endsWith(separator)) {
        source.append(separator);
    }
    QString name;
    QString value;
    bool readingValue = false;
    bool quoted = false;
    bool hadQuote = false;
    // Reads a name up to "=", then a value up to a separator outside quotes. With ";" as
    // separator, a=1;b="x;y" gives a=1 and b=x;y. A name is not ended by a separator, and a pair
    // whose quote is never closed is not added.
    for (const QChar c : source) {
        if (!readingValue) {
            if (c == QLatin1Char('=')) {
                readingValue = true;
            } else {
                name.append(c);
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            hadQuote = true;
            value.append(c);
        } else if (c == separator && !quoted) {
            const QString trimmedName = name.trimmed();
            if (!trimmedName.isEmpty()) {
                // Quotes are removed only when they enclose the whole value. Values are not
                // trimmed, so a blank before the opening quote keeps both quotes.
                if (hadQuote && value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
                    value.endsWith(QLatin1Char('"'))) {
                    value = value.mid(1, value.size() - 2);
                }
                list->Add(trimmedName + QLatin1Char('=') + value);
            }
            // The quoted flag needs no reset, since this branch is reached only while it is false.
            name.clear();
            value.clear();
            readingValue = false;
            hadQuote = false;
        } else {
            value.append(c);
        }
    }
    return list;
}

int CompareMeasuredValues(const double* a, const double* b) {
    if (!a || !b) {
        return 0;
    }
    if (*a < *b) {
        return -1;
    }
    // NaN on either side gives 0, as both comparisons are then false.
    return *a > *b ? 1 : 0;
}
