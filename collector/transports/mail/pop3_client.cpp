/*
 * Runs a POP3 session on one libcurl easy handle, which keeps its connection and login between
 * commands. Connect sets the options that last for the session and logs in; listing, reading and
 * deleting then go through Perform, which makes one transfer of a path and a command. Callbacks
 * gather the reply up to a limit, watch for cancellation and remember a refusal, and Perform
 * builds the error text from what they left. Connect must come before the other commands.
 */
#include "collector/transports/mail/pop3_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "collector/core/curl_global.h"
#include "unattended/status_display.h"

namespace {

// What one command collects, and why it stopped early.
struct TReply {
    QByteArray data;
    qint64 limit = 0;
    bool tooLarge = false;
    const std::function<bool()>* cancelled = nullptr;
    bool aborted = false;
};

// Called once per piece received, so the limit is tested against the sum before appending: with a
// limit of 100, 90 bytes held and 20 arriving make 110 and stop the transfer, while a sum of
// exactly 100 still passes.
size_t Collect(char* data, size_t size, size_t count, void* context) {
    auto* reply = static_cast<TReply*>(context);
    const size_t bytes = size * count;
    if (reply->data.size() + static_cast<qint64>(bytes) > reply->limit) {
        reply->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    reply->data.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

// libcurl calls this regularly during a transfer, also while no data moves; a non-zero result
// aborts it. The flag lets Perform tell this stop from other failures.
int Progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* reply = static_cast<TReply*>(context);
    if (reply->cancelled && *reply->cancelled && (*reply->cancelled)()) {
        reply->aborted = true;
        return 1;
    }
    return 0;
}

// Keeps the server's refusals ("-ERR ..."), whose text says why, e.g. that the login
// needs TLS. Only what the server sent is looked at, never the commands (the password).
int KeepServerError(CURL*, curl_infotype type, char* data, size_t size, void* context) {
    constexpr size_t kMostBytes = 512;
    if (type == CURLINFO_HEADER_IN && size >= 4 && std::memcmp(data, "-ERR", 4) == 0) {
        *static_cast<QByteArray*>(context) = QByteArray(data, static_cast<qsizetype>(std::min(size, kMostBytes)));
    }
    return 0;
}

}  // namespace

TPop3Client::TPop3Client(TPop3Settings settings, std::function<bool()> cancelled)
    : settings_(std::move(settings)), cancelled_(std::move(cancelled)) {
    InitializeCurlOnce();
}

TPop3Client::~TPop3Client() {
    Disconnect();
}

QString TPop3Client::BaseUrl() const {
    const QString host = settings_.Host.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + settings_.Host + QLatin1Char(']')
                             : settings_.Host;
    return QStringLiteral("%1://%2:%3/")
        .arg(settings_.UseTls ? QStringLiteral("pop3s") : QStringLiteral("pop3"), host)
        .arg(settings_.Port);
}

// Starts on a fresh handle, so no option of an earlier session carries over. When the login fails
// the handle stays, and Connected answers true until Disconnect.
void TPop3Client::Connect() {
    Disconnect();
    CURL* curl = curl_easy_init();
    if (!curl) {
        throw TPop3Error("Cannot start a POP3 client");
    }
    handle_ = curl;
    const QByteArray user = settings_.User.toUtf8();
    const QByteArray password = settings_.Password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "pop3,pop3s");
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.ConnectTimeoutMs));
    // Rounded up to whole seconds and at least one, since 0 would switch the low-speed check below
    // off: 1500 ms gives 2, 30000 gives 30, 0 gives 1.
    const long readSeconds = std::max(1L, static_cast<long>((settings_.ReadTimeoutMs + 999) / 1000));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, readSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, readSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.CommandTimeoutMs));
    if (settings_.UseTls) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!settings_.CaFile.isEmpty()) {
            const QByteArray caFile = settings_.CaFile.toLocal8Bit();
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
        }
    } else {
        // TLS when the server offers it. The user asked for no TLS, so a certificate
        // that cannot be verified does not stop the session: it is still better than
        // the clear text it replaces.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, KeepServerError);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &serverError_);
    // The debug function is called only in verbose mode; without it serverError_ would stay empty.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    // A no-operation opens the connection and logs in, so a refused login fails here.
    Perform(QString(), "NOOP", false);
}

// With an empty path and no command libcurl sends LIST. A line "3 1200\r" becomes number 3 with
// size 1200; blank or malformed lines fail the test of the fields and are dropped without an
// error.
QList<TPop3Client::TListing> TPop3Client::ListMessages() {
    QList<TListing> listings;
    const QByteArray reply = Perform(QString(), nullptr, true);
    for (const QByteArray& line : reply.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool numberOk = false;
        bool sizeOk = false;
        TListing listing;
        listing.Number = fields.value(0).toInt(&numberOk);
        listing.Size = fields.value(1).toLongLong(&sizeOk);
        if (fields.size() == 2 && numberOk && sizeOk && listing.Number > 0 && listing.Size >= 0) {
            listings.append(listing);
        }
    }
    return listings;
}

// The number is put into the command and the path left empty, because libcurl would append a path
// after the line count.
QByteArray TPop3Client::RetrieveHeader(int number) {
    const QByteArray command = "TOP " + QByteArray::number(number) + " 0";
    return Perform(QString(), command.constData(), true);
}

QByteArray TPop3Client::Retrieve(int number) {
    return Perform(QString::number(number), nullptr, true);
}

// libcurl joins command and path to "DELE 3" for message 3. The answer is a single status line, so
// no body is awaited.
void TPop3Client::Delete(int number) {
    Perform(QString::number(number), "DELE", false);
}

void TPop3Client::Disconnect() {
    if (handle_) {
        curl_easy_cleanup(static_cast<CURL*>(handle_));  // QUIT on the open connection
        handle_ = nullptr;
    }
}

// Runs one command and returns its data, empty when it has no body. Options stay on the handle
// between calls, so whatever differs per command is set anew each time.
QByteArray TPop3Client::Perform(const QString& path, const char* command, bool withBody) {
    auto* curl = static_cast<CURL*>(handle_);
    if (!curl) {
        throw TPop3Error("Not connected");
    }
    const QByteArray url = (BaseUrl() + path).toUtf8();
    TReply reply;
    // The headers and the message's own lines besides its counted size.
    reply.limit = settings_.MessageSizeLimit + 64 * 1024;
    reply.cancelled = &cancelled_;
    char error[CURL_ERROR_SIZE] = {};
    serverError_.clear();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Null clears the command of the call before, so that libcurl falls back on LIST or RETR.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, command);
    curl_easy_setopt(curl, CURLOPT_NOBODY, withBody ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &reply);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode result = curl_easy_perform(curl);
    // The handle outlives this call but reply and error are local, so no pointer to them may stay
    // in it.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    if (result == CURLE_OK) {
        return reply.data;
    }
    QString why;
    // For both callbacks libcurl reports just a general write or abort error, so their flags are
    // asked first.
    if (reply.tooLarge) {
        why = QStringLiteral("The server's reply is larger than %1 bytes").arg(reply.limit);
    } else if (reply.aborted) {
        why = QStringLiteral("Stopped");
    } else {
        why = QString::fromUtf8(curl_easy_strerror(result));
        if (error[0] != '\0') {
            why += QStringLiteral(" (") + QString::fromUtf8(error).trimmed() + QLatin1Char(')');
        }
        if (!serverError_.isEmpty()) {
            why += QStringLiteral(": ") + PrintableText(QString::fromLatin1(serverError_).trimmed());
        }
    }
    throw TPop3Error(why.toStdString());
}
