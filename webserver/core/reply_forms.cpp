/*
 * Fills httplib replies with the forms the pages share: headline, error text, blank page, or a
 * file streamed from disk. The text forms call SetNoCacheForm and then set the body, while
 * ReplyWithFile sets its own headers and leaves a reader that httplib calls while sending.
 * MarkUtf8Text works on the Content-Type the others left, so it has to run after them.
 */
#include "webserver/core/reply_forms.h"

#include <QFile>
#include <QFileInfo>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "webserver/core/escaping.h"

// The headers are a multimap and set_header adds to it, so without the erase a second call would
// leave each header twice.
void SetNoCacheForm(httplib::Response& reply, const char* contentType) {
    // The date-time value 1.0: 31 December 1899.
    for (const char* name : {"Expires", "Cache-Control", "Content-Type"}) reply.headers.erase(name);
    reply.set_header("Expires", "Sun, 31 Dec 1899 00:00:00 GMT");
    reply.set_header("Cache-Control", "no-cache");
    reply.set_header("Content-Type", contentType);
}

void MarkUtf8Text(httplib::Response& reply) {
    for (auto& [name, value] : reply.headers) {
        if (QString::fromStdString(name).compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) != 0) continue;
        const QString type = QString::fromStdString(value).toLower();
        if (type.startsWith(QLatin1String("text/")) && !type.contains(QLatin1String("charset="))) {
            value += "; charset=utf-8";
        }
    }
}

void ReplyHeadline(httplib::Response& reply, int status, const QString& reason) {
    reply.status = status;
    SetNoCacheForm(reply);
    reply.body = (QStringLiteral("<html><h1>") + HtmlEscape(reason) + QStringLiteral("</h1></html>")).toStdString();
}

void ReplyError(httplib::Response& reply, int status, const QString& reason) {
    if (status > 0) reply.status = status;
    // An unset httplib status is -1, so a call with -1 on a fresh reply gives 200, while a status
    // chosen earlier stays.
    if (reply.status <= 0) reply.status = 200;
    reply.reason = reason.toStdString();
    SetNoCacheForm(reply);
    // A file reader set before the failure is dropped, so the error text alone is the reply.
    reply.content_provider_ = nullptr;
    reply.content_length_ = 0;
    reply.body = HtmlEscape(reason).toStdString();
}

void ReplyBlankPage(httplib::Response& reply) {
    SetNoCacheForm(reply);
    reply.body =
        "<html><head><script type=\"text/javascript\" src=\"common.js\"></script>"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"content.css\"></head><body></body></html>";
}

void ReplyWithFile(httplib::Response& reply, const QString& path, const QString& contentType,
                   const char* cacheControl) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        throw std::runtime_error(("File not found \"" + QFileInfo(path).fileName() + "\"").toStdString());
    }
    // Shared because std::function needs a copyable callable and a stream cannot be copied; the
    // file closes with the last copy.
    auto file = std::make_shared<std::ifstream>(QFile::encodeName(path).toStdString(), std::ios::binary);
    if (!file->is_open()) throw std::runtime_error(("Cannot open file \"" + QFileInfo(path).fileName() + "\"").toStdString());
    file->seekg(0, std::ios::end);
    const std::streamoff size = file->tellg();
    file->seekg(0, std::ios::beg);
    if (size < 0) throw std::runtime_error(("Cannot read file \"" + QFileInfo(path).fileName() + "\"").toStdString());
    // Whatever the reply named before, the file's own headers stand, each once.
    for (const char* name : {"Cache-Control", "Content-Type"}) reply.headers.erase(name);
    reply.set_header("Cache-Control", cacheControl);
    std::string type = SafeHeaderValue(contentType);
    if (type.empty()) type = "application/octet-stream";
    // Read piece by piece as the client takes it, so a large file costs no memory.
    reply.set_content_provider(
        static_cast<std::size_t>(size), type,
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            char buffer[64 * 1024];
            // A read that hit the end leaves the fail bit set, and seekg would then do nothing.
            file->clear();
            file->seekg(static_cast<std::streamoff>(offset));
            // A file of 150000 bytes goes out as 65536, 65536 and 18928, httplib calling again
            // with the next offset.
            const std::size_t want = std::min(length, sizeof buffer);
            file->read(buffer, static_cast<std::streamsize>(want));
            const std::streamsize got = file->gcount();
            // Nothing could be read although the length is already announced; false ends the
            // transfer.
            if (got <= 0) return false;
            return sink.write(buffer, static_cast<std::size_t>(got));
        });
}
