#pragma once

#include <QByteArray>
#include <QString>

typedef void CURL;
struct curl_slist;

// One libcurl easy handle of a client, with the settings every client shares: no
// signals, TLS 1.2 or later with the peer's certificate and name verified against the
// system's roots (and a CA file of the settings, when set), and the last error's text.
class TCurlSession {
public:
    TCurlSession();
    ~TCurlSession();
    TCurlSession(const TCurlSession&) = delete;
    TCurlSession& operator=(const TCurlSession&) = delete;

    CURL* Handle() const { return curl_; }
    void UseTls(const QString& caFile);
    // Runs the request set up on the handle; false with the error's text.
    bool Perform(QString& error);

    // Percent-encoded for a URL path segment.
    QByteArray Escape(const QString& segment) const;

    // Makes `data` the upload of the next request (it must live until the request has
    // run); null for a request without upload.
    void SetUpload(const QByteArray* data);

private:
    static size_t ReadUpload(char* buffer, size_t size, size_t count, void* self);

    CURL* curl_ = nullptr;
    QByteArray caFile_;
    const QByteArray* upload_ = nullptr;
    qsizetype uploadOffset_ = 0;
};

// A list of texts for libcurl (commands, headers, recipients), freed with the object.
class TCurlList {
public:
    TCurlList() = default;
    ~TCurlList();
    TCurlList(const TCurlList&) = delete;
    TCurlList& operator=(const TCurlList&) = delete;
    void Append(const QByteArray& text);
    curl_slist* Get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};
