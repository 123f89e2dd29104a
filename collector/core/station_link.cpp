/*
 * Converts a station's call settings between an object and one line of ";"-separated fields.
 * StationsFileLineText decodes the bytes, the constructor splits the line, and ToText and ToBytes
 * write it back in the same field order and, where possible, the same encoding. The scrambled
 * fields are remembered as read, so an unchanged password is written back unchanged.
 */
#include "collector/core/station_link.h"

#include <QStringDecoder>
#include <algorithm>

#include "collector/core/line_fields.h"
#include "datastore/common/password_scrambling.h"
#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"

namespace {

// A scrambled text can by chance hold a line break, a NUL or a quote followed by ";",
// which would break the line or its fields. The scrambling picks its key at random, so
// scramble again until the text is safe between quotes.
QString ScrambledForLine(const QString& plain) {
    QString scrambled;
    for (int attempt = 0; attempt < 64; ++attempt) {
        scrambled = ScramblePassword(plain);
        // A quote at the end is refused too, because Quoted puts the closing quote right behind
        // it.
        if (!scrambled.contains(QLatin1Char('\n')) && !scrambled.contains(QLatin1Char('\r')) &&
            !scrambled.contains(QChar(0)) && !scrambled.contains(QLatin1String("\";")) &&
            !scrambled.endsWith(QLatin1Char('"'))) {
            break;
        }
    }
    return scrambled;
}

QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

TStationLink::TStationLink(const QString& line) {
    TStringList fields;
    // Fields missing from the end take defaults: the next call is one day from now, and the
    // station name is the serial number. A next call that is present but unreadable becomes 0
    // instead.
    const int count = SplitDelimitedText(line, QStringLiteral(";"), QStringLiteral("\""), fields);
    SerialNumber = count < 1 ? line.trimmed() : fields[0];
    NextCall = count < 2 ? Now() + 1 : fields[1].trimmed().toDouble();
    User = count < 3 ? QString() : fields[2];
    Password = count < 4 ? QString() : UnscramblePassword(fields[3]);
    StationName = count < 5 ? SerialNumber : fields[4];
    RootLocation = count < 6 ? 0 : fields[5].trimmed().toInt();
    TunnelRequest = count < 7 ? QString() : UnscramblePassword(fields[6]);
    if (count >= 4) {
        passwordRead_ = {Password, fields[3]};
    }
    if (count >= 7) {
        tunnelRequestRead_ = {TunnelRequest, fields[6]};
    }
}

// Scrambling picks a random key, so scrambling anew at each save would change the line although
// the password is the same. The text read is reused while the plain value still equals it; a
// changed value is scrambled afresh, and a field read as empty stays empty.
QString TStationLink::FieldText(const QString& plain, const TScrambledField& read) {
    // Only a scrambled or empty text is kept: a password found plain in the file is
    // scrambled now.
    const bool scrambled = !read.Scrambled.isEmpty() && read.Scrambled[0].unicode() == kScrambleMarker &&
                           read.Scrambled != read.Plain;
    const bool keep = read.Plain == plain && (scrambled || read.Scrambled.isEmpty());
    return keep ? read.Scrambled : ScrambledForLine(plain);
}

QString TStationLink::ToText() const {
    // The order must match the indexes in the constructor. Six decimals of a day keep the next
    // call to about 0.09 seconds.
    return Quoted(TextForQuotedField(SerialNumber)) + QLatin1Char(';') + QString::asprintf("%lf", NextCall) +
           QLatin1Char(';') + Quoted(TextForQuotedField(User)) + QLatin1Char(';') +
           Quoted(FieldText(Password, passwordRead_)) + QLatin1Char(';') +
           Quoted(TextForQuotedField(StationName)) + QLatin1Char(';') + QString::number(RootLocation) +
           QLatin1Char(';') + Quoted(FieldText(TunnelRequest, tunnelRequestRead_));
}

QByteArray TStationLink::ToBytes() const {
    const QString line = ToText();
    if (OneBytePerCharacter) {
        // One character above 0xFF is enough to write the whole line as UTF-8, since Latin-1
        // cannot hold it.
        const bool fits = std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() < 0x100; });
        if (fits) {
            return line.toLatin1();
        }
    }
    return line.toUtf8();
}

QString StationsFileLineText(const QByteArray& bytes, bool* oneBytePerCharacter) {
    // ConvertInitialBom keeps a leading byte order mark as a character instead of dropping it.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // Valid only after the decoding above. Latin-1 maps every byte to a character, so the fallback
    // cannot fail; pure ASCII counts as UTF-8.
    const bool latin1 = decoder.hasError();
    if (latin1) {
        text = QString::fromLatin1(bytes);
    }
    if (oneBytePerCharacter) {
        *oneBytePerCharacter = latin1;
    }
    return text;
}

void ShutDownSocket(const TSocketRef& socket) {
    if (socket) {
        socket->ShutDown();
    }
}
