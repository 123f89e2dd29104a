/*
 * Turns a logger's request headers into its identity and tells whether module and serial number
 * can serve in file names; the values are the sender's own claims, so callers ask NamesFiles
 * before serving or saving a file.
 */
#include "webserver/gateway/logger_identity.h"

#include "webserver/core/http_text.h"

// An empty text passes; whoever needs a real name tests for that as well.
bool IsPlainName(const QString& text) {
    return !text.contains(QLatin1Char('\\')) && !text.contains(QLatin1Char('/')) &&
           !text.contains(QLatin1Char(':')) && !text.contains(QLatin1String("..")) && !text.contains(QChar(0));
}

bool TLoggerIdentity::NamesFiles() const { return IsPlainName(Module) && IsPlainName(SerialNumber); }

void SplitUserAgent(const QString& userAgent, TLoggerIdentity& identity) {
    const qsizetype slash = userAgent.indexOf(QLatin1Char('/'));
    identity.Module = (slash < 0 ? userAgent : userAgent.left(slash)).trimmed();
    identity.Version.clear();
    identity.Comment.clear();
    if (slash < 0) return;
    // module "/V" version " (" comment ")"
    const qsizetype open = userAgent.indexOf(QLatin1Char('('), slash);
    // Without a "(" the version stays empty too, even when text follows the slash.
    if (open < 0) return;
    const qsizetype close = userAgent.indexOf(QLatin1Char(')'), open);
    // The 2 skips "/V": in "QORV/V1.23B045 (GPRS)" slash is 4 and open is 15, so nine characters
    // from 6 are taken and trimmed to "1.23B045".
    identity.Version = userAgent.mid(slash + 2, open - slash - 2).trimmed();
    identity.Comment = userAgent.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
}

TLoggerIdentity ReadLoggerIdentity(const httplib::Request& request) {
    TLoggerIdentity identity;
    identity.SerialNumber = Header(request, "X-DeviceSN");
    SplitUserAgent(Header(request, "User-Agent"), identity);
    return identity;
}
