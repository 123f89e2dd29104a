/*
 * Wraps a libcurl easy handle from its creation to its cleanup. A client sets its options on the
 * handle, adds TLS and an upload where needed, and then calls Perform, which blocks until the
 * request is done. The constructor can leave the handle null, and Perform turns that into an error
 * text.
 */
#include "netclient/curl_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

TCurlSession::TCurlSession() {
    static std::once_flag once;
    // The global setup has to happen before the first handle is made, and only once even when
    // several threads create sessions together.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_ = curl_easy_init();
    if (curl_) {
        // Without this libcurl may use SIGALRM to time out name lookups, which disturbs programs
        // with several threads.
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    }
}

TCurlSession::~TCurlSession() {
    if (curl_) {
        curl_easy_cleanup(curl_);  // an FTP or SMTP connection still open says QUIT
    }
}

void TCurlSession::UseTls(const QString& caFile) {
    curl_easy_setopt(curl_, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host; a valid certificate for another
    // name is refused.
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) {
        // The file is trusted beside the system's roots, not in their place.
        caFile_ = caFile.toUtf8();
        curl_easy_setopt(curl_, CURLOPT_CAINFO, caFile_.constData());
        curl_easy_setopt(curl_, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
}

bool TCurlSession::Perform(QString& error) {
    if (!curl_) {
        error = QStringLiteral("Cannot start a client");
        return false;
    }
    char detail[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, detail);
    const CURLcode result = curl_easy_perform(curl_);
    // The handle outlives `detail`, so it must not keep a pointer into this stack frame.
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    if (result == CURLE_OK) {
        return true;
    }
    error = QString::fromUtf8(detail[0] ? detail : curl_easy_strerror(result));
    return false;
}

QByteArray TCurlSession::Escape(const QString& segment) const {
    const QByteArray bytes = segment.toUtf8();
    // Slashes are encoded too, so the result stays one segment: "a b/c" becomes "a%20b%2Fc".
    char* escaped = curl_easy_escape(curl_, bytes.constData(), static_cast<int>(bytes.size()));
    QByteArray result(escaped ? escaped : "");
    curl_free(escaped);
    return result;
}

void TCurlSession::SetUpload(const QByteArray* data) {
    upload_ = data;
    uploadOffset_ = 0;
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, data ? 1L : 0L);
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl_, CURLOPT_READDATA, this);
    // A size of -1 tells libcurl that the length is unknown.
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data ? data->size() : -1));
}

size_t TCurlSession::ReadUpload(char* buffer, size_t size, size_t count, void* self) {
    auto* session = static_cast<TCurlSession*>(self);
    if (!session->upload_) {
        return 0;
    }
    // Copies no more than is left. With 100 bytes and a 64-byte buffer the calls return 64, then
    // 36, then 0, which libcurl takes as the end of the upload.
    const qsizetype length =
        std::min(static_cast<qsizetype>(size * count), session->upload_->size() - session->uploadOffset_);
    memcpy(buffer, session->upload_->constData() + session->uploadOffset_, static_cast<size_t>(length));
    session->uploadOffset_ += length;
    return static_cast<size_t>(length);
}

TCurlList::~TCurlList() {
    curl_slist_free_all(list_);
}

void TCurlList::Append(const QByteArray& text) {
    list_ = curl_slist_append(list_, text.constData());
}
