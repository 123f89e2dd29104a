/*
 * Posts one built report as the body of an HTTP or HTTPS request and lets the status code decide
 * whether it was delivered. ReportUrl() makes the target and DeliverReport() sets up the session;
 * while Perform() runs, one callback counts and drops the answer's body and another keeps the
 * status line for the error text.
 */
#include "reportscheduler/delivery/http_thread.h"

#include <curl/curl.h>

#include <QUrl>

#include "netclient/curl_session.h"
#include "reportengine/delivery/host_types.h"

namespace {

constexpr long kHttpConnectTimeoutMs = 30000;
constexpr long kHttpReadTimeoutSeconds = 30;
// At most this much of an answer is read (it is dropped anyway).
constexpr qsizetype kMostAnswerBytes = 1024 * 1024;

// Returning 0 for a non-empty block makes curl stop the transfer; a total of exactly 1048576 bytes
// still passes.
size_t DropAnswer(char*, size_t size, size_t count, void* user) {
    auto* received = static_cast<qsizetype*>(user);
    *received += static_cast<qsizetype>(size * count);
    return *received > kMostAnswerBytes ? 0 : size * count;
}

// Keeps the status line of the last answer ("HTTP/1.1 500 Internal Server Error").
size_t KeepStatusLine(char* data, size_t size, size_t count, void* user) {
    // Called once per header line; a later status line replaces an earlier one, such as that of an
    // interim answer.
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        *static_cast<QString*>(user) = QString::fromLatin1(line);
    }
    return size * count;
}

}  // namespace

THttpThread::THttpThread(const TReportThreadSetup& setup)
    : TReportThread(QStringLiteral("HttpThread"), setup), Https(setup.HostType == htHttps) {}

THttpThread::~THttpThread() {
    // The thread must have ended before this part of the object is gone, since it calls
    // DeliverReport().
    StopAndWait();
}

QString THttpThread::ReportUrl(bool https, const QString& hostAddress, const QString& fileName) {
    const TReportHostAddress address = SplitReportHostAddress(https ? htHttps : htHttp, hostAddress);
    QString url = (https ? QStringLiteral("https://") : QStringLiteral("http://")) + address.Host +
                  QLatin1Char(':') + QString::number(address.Port) + QLatin1Char('/');
    if (!address.Path.isEmpty()) {
        url += address.Path + QLatin1Char('/');
    }
    return url + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
}

bool THttpThread::DeliverReport() {
    const QString url = ReportUrl(Https, Built.HostAddress, Built.FileName);
    StatusText = QStringLiteral("Deleviring report: ") + Task->ReportName + QStringLiteral(" by HTTP to URL: ") + url;
    ShowStatus();
    TCurlSession session;
    CURL* curl = session.Handle();
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray user = Built.UserCode.toUtf8();
    const QByteArray password = Built.UserPsw.toUtf8();
    TCurlList headers;
    // A line break in the stored media type must not start another header.
    QString contentType = Built.ContentType;
    contentType.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    headers.Append("Content-Type: " + contentType.toUtf8());
    // An empty value removes the header, so curl doesn't hold back a large body waiting for "100
    // Continue".
    headers.Append("Expect:");
    qsizetype answerBytes = 0;
    QString statusLine;
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, Https ? "https" : "http");
        // A redirect is not followed, so its 3xx code counts as a failure below.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // Curl keeps only the pointer: Built.Report must stay unchanged until Perform() returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, Built.Report.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Built.Report.size()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.Get());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kHttpConnectTimeoutMs);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kHttpReadTimeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DropAnswer);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answerBytes);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, KeepStatusLine);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &statusLine);
        if (!Built.UserCode.isEmpty() || !Built.UserPsw.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        }
        if (Https) {
            session.UseTls(Setup().TlsCaFile);
        }
    }
    QString error;
    // An answer cut off by DropAnswer() makes Perform() fail too, but its status has already
    // arrived and is judged below.
    if (!session.Perform(error) && !(answerBytes > kMostAnswerBytes)) {
        Task->ErrorText = error;
        return false;
    }
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code > 299) {
        Task->ErrorText = statusLine.isEmpty() ? QStringLiteral("HTTP status %1").arg(code) : statusLine;
        return false;
    }
    return true;
}
