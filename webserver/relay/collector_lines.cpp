#include "webserver/relay/collector_lines.h"

#include <QRegularExpression>

QString LineValue(const QString& value) {
    QString clean = value;
    clean.remove(QLatin1Char('\r'));
    clean.remove(QLatin1Char('\n'));
    clean.remove(QChar(0));
    return clean;
}

// Both lines end with a line feed after the carriage return, as a logger's line does:
// the collector drops the input up to that line feed after the line, and without it
// would take the first bytes typed or streamed after the line for it.
QByteArray TerminalLine(const QString& serialNumber, const QString& user, const QString& password) {
    return QStringLiteral("CMD=2&SN=\"%1\"&USR=\"%2\"&PSW=\"%3\"\r\n")
        .arg(LineValue(serialNumber), LineValue(user), LineValue(password))
        .toLatin1();
}

QByteArray ByteStreamLine(const QString& serialNumber, const QString& user, const QString& password) {
    return QStringLiteral("SN=%1&CMD=%2&USR=\"%3\"&PSW=\"%4\"\r\n")
        .arg(LineValue(serialNumber))
        .arg(3)
        .arg(LineValue(user), LineValue(password))
        .toLatin1();
}

QString HidePasswords(const QString& line) {
    static const QRegularExpression password(QStringLiteral("(^|&)(PSW=)(\"[^\"]*\"?|[^&\\r\\n]*)"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString hidden = line;
    return hidden.replace(password, QStringLiteral("\\1\\2***"));
}
