/*
 * Uploads byte arrays into one FTP folder through a libcurl handle that is kept between calls.
 * Open builds the folder's URL, logs in, and stores handle and URL only when that worked; Upload
 * needs them and adds the file name to the URL. During a transfer two callbacks share a source on
 * Upload's stack: one hands out the data, the other asks whether to stop. Close returns the object
 * to its unopened state and does no harm when repeated.
 */
#include "collector/transports/ftp_forward.h"

#include <curl/curl.h>

#include <QStringList>
#include <cstring>
#include <mutex>

#include "datastore/common/utilities.h"

namespace {

// Describes one transfer. It only points to the data and the abort function, so both must outlive
// curl_easy_perform.
struct UploadSource {
    const QByteArray* data;
    qsizetype position = 0;
    const std::function<bool()>* abort;
    bool aborted = false;
};

// Copies no more than libcurl's buffer holds. With 100 bytes of data and room for 64, the calls
// return 64, then 36; a further call returns 0, which means end of data.
size_t ReadChunk(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<UploadSource*>(user);
    const size_t left = static_cast<size_t>(source->data->size() - source->position);
    const size_t chunk = std::min(left, size * count);
    std::memcpy(buffer, source->data->constData() + source->position, chunk);
    source->position += static_cast<qsizetype>(chunk);
    return chunk;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* source = static_cast<UploadSource*>(user);
    // An empty function means the transfer cannot be aborted. Returning 1 makes curl_easy_perform
    // fail, and the flag lets Upload tell this stop from a network error.
    if (*source->abort && (*source->abort)()) {
        source->aborted = true;
        return 1;
    }
    return 0;
}

// Takes a single path segment, because a slash inside it is escaped too: "a b/c" becomes
// "a%20b%2Fc".
QByteArray Escaped(CURL* curl, const QString& segment) {
    const QByteArray bytes = segment.toUtf8();
    char* escaped = curl_easy_escape(curl, bytes.constData(), static_cast<int>(bytes.size()));
    QByteArray result(escaped ? escaped : "");
    curl_free(escaped);
    return result;
}

}  // namespace

void InitializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TFtpForward::TFtpForward() {
    InitializeCurlOnce();
}

TFtpForward::~TFtpForward() {
    Close();
}

bool TFtpForward::Open(const QString& location, const QString& user, const QString& password, int mode,
                       int timeoutMs, QString& error) {
    Close();
    QString folder;
    int port = 21;
    QString host = SplitUrl(location, folder, port);
    // Port 0 stands for the FTP default.
    if (port <= 0) {
        port = 21;
    }
    if (host.isEmpty()) {
        error = QStringLiteral("No FTP host in ") + location;
        return false;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        error = QStringLiteral("Cannot start an FTP client");
        return false;
    }
    QByteArray url = "ftp://" +
                     (host.contains(QLatin1Char(':')) ? "[" + host.toUtf8() + "]" : host.toUtf8()) + ":" +
                     QByteArray::number(port) + "/";
    // Skipping empty parts makes the folder relative to the login folder: "/a//b" adds "a/b/". The
    // final slash marks the URL as a folder, to which Upload can append a name.
    for (const QString& segment : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        url += Escaped(curl, segment) + "/";
    }
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_USERNAME, userBytes.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, passwordBytes.constData());
    // Keeps libcurl from using signals for its time-outs, which would affect the whole process and
    // not just this thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
    // This option takes whole seconds, so the value is rounded up: 1500 ms gives 2, and 500 ms
    // gives 1 instead of 0.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>((timeoutMs + 999) / 1000));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    // Both bits must be set: modes 6 and 7 are active, while 2 or 4 alone stays passive.
    if ((mode & 6) == 6) {
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");  // active
    }
    // Log in and change to the folder now, so a wrong login refuses the logger at once.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        error = QStringLiteral("FTP connection to %1 failed: %2")
                    .arg(host, QString::fromUtf8(curl_easy_strerror(result)));
        curl_easy_cleanup(curl);
        return false;
    }
    curl_ = curl;
    host_ = host;
    folderUrl_ = url;
    return true;
}

bool TFtpForward::Upload(const QString& fileName, const QByteArray& data, const std::function<bool()>& abort,
                         bool& aborted, QString& error) {
    aborted = false;
    auto* curl = static_cast<CURL*>(curl_);
    if (!curl) {
        error = QStringLiteral("No FTP connection");
        return false;
    }
    UploadSource source{&data, 0, &abort};
    const QByteArray url = folderUrl_ + Escaped(curl, fileName);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Open left the handle set to transfer no body, so this must be undone before an upload.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_APPEND, 0L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &source);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    // The handle outlives this call but source does not, so the pointers to it are removed.
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    aborted = source.aborted;
    if (result != CURLE_OK) {
        error = QString::fromUtf8(curl_easy_strerror(result));
        return false;
    }
    return true;
}

void TFtpForward::Close() {
    if (curl_) {
        curl_easy_cleanup(static_cast<CURL*>(curl_));  // sends QUIT on the open connection
        curl_ = nullptr;
    }
    host_.clear();
    folderUrl_.clear();
}
