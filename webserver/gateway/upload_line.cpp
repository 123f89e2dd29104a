/*
 * Builds the text line that announces an upload to the collector and, from the collector's
 * acknowledgement, the command the logger gets back. UploadHead runs before the answer is worked
 * out, because it may replace the logger's identity, on which UploadCommandText then bases its
 * choice. The acknowledgement comes first in that choice; the gateway's files count only when it
 * asks for nothing and the logger sent a comment.
 */
#include "webserver/gateway/upload_line.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "datastore/common/utilities.h"
#include "webserver/gateway/gateway_files.h"
#include "webserver/relay/collector_lines.h"

namespace {

// The TLR command file is read this far at most.
constexpr qint64 kMaxTlrCommand = 1024;

// The pattern also matches nothing at all, so a text without a leading number gives 0; "1.23B045"
// gives 1.23.
double LeadingNumber(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?\\d*(\\.\\d*)?"));
    return number.match(text).captured(0).trimmed().toDouble();
}

// "1.23B045" gives 45. Only a capital B counts, and characters that form no number give 0.
int Build(const QString& version) {
    const qsizetype b = version.indexOf(QLatin1Char('B'));
    return (b < 0 ? version.left(3) : version.mid(b + 1, 3)).trimmed().toInt();
}

}  // namespace

int UploadCommand(const QString& contentType) {
    const QString type = contentType.toLower();
    // Matching a part of the type lets parameters follow it: "text/csv; charset=utf-8" is still 5.
    if (type.contains(QLatin1String("csv"))) return 5;
    if (type.contains(QLatin1String("json"))) return 6;
    if (type.contains(QLatin1String("jpeg"))) return 4;
    return 1;
}

QString UploadHead(const QString& requestPath, TLoggerIdentity& logger) {
    if (!requestPath.isEmpty()) {
        TStringList fields;
        const int n = SplitDelimitedText(requestPath, QStringLiteral("_"), QStringLiteral("\""), fields);
        if (n > 4) {
            QString name = fields[1];
            // The last three fields are serial number, date and time, so a station name may itself
            // contain "_". With the six fields of "DATA_North_Well_1234_240115_103000.csv" the
            // loop adds only field 2, giving "North_Well"; left(6) below cuts ".csv" off the time.
            for (int i = 2; i <= n - 4; ++i) name += QLatin1Char('_') + fields[i];
            logger.SerialNumber = fields[n - 3];
            logger.Module = QStringLiteral("QORV");
            logger.Version.clear();
            // An empty comment makes UploadCommandText pass on only the collector's request, so
            // such an upload gets no file step.
            logger.Comment.clear();
            return QStringLiteral("MODULE=QORV&SN=%1&NAME=\"%2\"&TS=\"%3_%4\"")
                .arg(LineValue(logger.SerialNumber), LineValue(name), LineValue(fields[n - 2].left(6)),
                     LineValue(fields[n - 1].left(6)));
        }
    }
    return QStringLiteral("MODULE=%1&V=%2&SN=%3")
        .arg(LineValue(logger.Module), LineValue(logger.Version), LineValue(logger.SerialNumber));
}

QByteArray UploadLine(const QString& head, int command, const QString& size, const QString& user,
                      const QString& password, const QString& extraKeys) {
    // The four texts go in with one arg call, so a "%3" inside a user name or password is not
    // taken for a place marker.
    return (head + QStringLiteral("&CMD=%1&SIZE=%2&USR=\"%3\"&PSW=\"%4\"&%5\r\n")
                       .arg(command)
                       .arg(LineValue(size), LineValue(user), LineValue(password), LineValue(extraKeys)))
        .toUtf8();
}

bool FirmwareIsNewer(const QString& firmwareVersion, const QString& loggerVersion) {
    const double firmware = LeadingNumber(firmwareVersion);
    const double logger = LeadingNumber(loggerVersion);
    // A greater number wins whatever the build: "1.24B002" is newer than "1.23B045", while
    // "1.23B046" wins by 46 over 45.
    return firmware > logger || (firmware == logger && Build(loggerVersion) < Build(firmwareVersion));
}

QString UploadCommandText(const QString& acknowledgement, const TLoggerIdentity& logger,
                          const TGatewayFiles& files, bool fileSteps) {
    if (acknowledgement.contains(QLatin1String("ACK+")) || logger.Comment.isEmpty()) {
        if (acknowledgement.contains(QLatin1String("ACK+NXT"))) return QStringLiteral("NXT");
        if (acknowledgement.contains(QLatin1String("ACK+TLR"))) return QStringLiteral("TLR");
        return QString();
    }
    if (!fileSteps || !logger.NamesFiles()) return QString();
    QString command;
    QByteArray tlr;
    if (QFileInfo(files.TlrFile(logger)).isFile() && TGatewayFiles::Take(files.TlrFile(logger), tlr, kMaxTlrCommand)) {
        const qsizetype zero = tlr.indexOf('\0');
        command = QString::fromLatin1(zero < 0 ? tlr : tlr.left(zero));
    }
    // The order is the priority: a waiting update goes before the request for a missing
    // configuration, and both go before firmware.
    if (!files.UpdateFile(logger).isEmpty()) return QStringLiteral("GET=\"%1\"").arg(ConfigFileName(logger));
    if (!files.HasConfig(logger)) return QStringLiteral("POST=\"%1\"").arg(ConfigFileName(logger));
    const QString firmware = files.FirmwareOffer(logger);
    if (firmware.isEmpty()) return command;
    const QString name = QFileInfo(firmware).fileName();
    const qsizetype fwv = name.indexOf(QLatin1String("FWV"), 0, Qt::CaseInsensitive);
    if (FirmwareIsNewer(name.mid(fwv + 3, 8), logger.Version)) return QStringLiteral("GET=\"%1\"").arg(name);
    // An offer that is not newer is deleted, so it is not compared again at the next upload.
    QFile::remove(firmware);
    return command;
}
