#include "collector/core/station_link.h"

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
    const int count = SplitDelimitedText(line, QStringLiteral(";"), QStringLiteral("\""), fields);
    SerialNumber = count < 1 ? line.trimmed() : fields[0];
    NextCall = count < 2 ? Now() + 1 : fields[1].trimmed().toDouble();
    User = count < 3 ? QString() : fields[2];
    Password = count < 4 ? QString() : UnscramblePassword(fields[3]);
    StationName = count < 5 ? SerialNumber : fields[4];
    RootLocation = count < 6 ? 0 : fields[5].trimmed().toInt();
    TunnelRequest = count < 7 ? QString() : UnscramblePassword(fields[6]);
}

QString TStationLink::ToText() const {
    return Quoted(TextForQuotedField(SerialNumber)) + QLatin1Char(';') + QString::asprintf("%lf", NextCall) +
           QLatin1Char(';') + Quoted(TextForQuotedField(User)) + QLatin1Char(';') +
           Quoted(ScrambledForLine(Password)) + QLatin1Char(';') + Quoted(TextForQuotedField(StationName)) +
           QLatin1Char(';') + QString::number(RootLocation) + QLatin1Char(';') +
           Quoted(ScrambledForLine(TunnelRequest));
}

void ShutDownSocket(const TSocketRef& socket) {
    if (socket) {
        socket->ShutDown();
    }
}
