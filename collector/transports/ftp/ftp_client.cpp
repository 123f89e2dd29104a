/*
 * Wraps one libcurl easy handle as a blocking FTP client whose connection outlives the single
 * command. Each command calls Begin, which creates the handle through Handle when there is none
 * and sets the URL, then sets its own options and calls Perform. Perform runs the request, puts
 * those options back to neutral, and records in aborted_ and connectionFailed_ how it ended. The
 * callbacks at the top move data between libcurl and Qt devices and let the watch stop a transfer.
 * Disconnect drops the handle, and the next command builds another from the same options.
 */
#include "collector/transports/ftp/ftp_client.h"

#include <curl/curl.h>

#include <QIODevice>
#include <algorithm>
#include <mutex>

#include "datastore/common/utilities.h"

namespace {

// Where a download goes: a device, or the listing buffer, each with its limit.
struct DownloadSink {
    QIODevice* device = nullptr;
    QByteArray* buffer = nullptr;
    // A transfer of exactly this many bytes still passes; one byte more sets tooLarge.
    qint64 limit = 0;
    qint64 written = 0;
    bool tooLarge = false;
    bool failed = false;
};

// libcurl takes a return value other than the chunk's length as a write error and ends the
// transfer. A chunk that would cross the limit is refused whole: with a limit of 100 and 90
// written, a chunk of 20 adds nothing.
size_t WriteChunk(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<DownloadSink*>(user);
    const qint64 length = static_cast<qint64>(size * count);
    if (sink->written + length > sink->limit) {
        sink->tooLarge = true;
        return 0;  // stops the transfer
    }
    if (sink->device) {
        if (sink->device->write(data, length) != length) {
            sink->failed = true;
            return 0;
        }
    } else {
        sink->buffer->append(data, length);
    }
    sink->written += length;
    return static_cast<size_t>(length);
}

// Bodies nobody asked for (a reply to a command without one) go nowhere.
size_t DiscardChunk(char*, size_t size, size_t count, void*) {
    // Claiming the full length keeps libcurl from treating the dropped data as a write error.
    return size * count;
}

// Stands in while no upload is set up, as libcurl's default reader would use a C FILE pointer.
// Zero means the end of the data.
size_t NoUpload(char*, size_t, size_t, void*) {
    return 0;
}

// Zero bytes tell libcurl that the source has ended, so a read error, which Qt reports as a
// negative count, must become an abort or a cut file would look complete.
size_t ReadChunk(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<QIODevice*>(user);
    const qint64 read = source->read(buffer, static_cast<qint64>(size * count));
    return read < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(read);
}

// A result other than zero makes libcurl stop with CURLE_ABORTED_BY_CALLBACK. Without a watch set
// the transfer runs on.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* watch = static_cast<std::function<bool()>*>(user);
    return (*watch && (*watch)()) ? 1 : 0;
}

// Percent-encodes one path segment, so that a slash, "#" or "%" in a name cannot change the URL's
// structure: "a b#1.txt" becomes "a%20b%231.txt". The result is copied because libcurl's string
// has to be released with curl_free.
QByteArray Escaped(CURL* curl, const QString& segment) {
    const QByteArray bytes = segment.toUtf8();
    char* escaped = curl_easy_escape(curl, bytes.constData(), static_cast<int>(bytes.size()));
    QByteArray result(escaped ? escaped : "");
    curl_free(escaped);
    return result;
}

// Rounds up, so 1500 ms gives 2 s, and never returns 0, which would switch the low-speed check
// off.
long Seconds(int milliseconds) {
    return std::max(1L, static_cast<long>((milliseconds + 999) / 1000));
}

}  // namespace

// The UTF-8 copies read options_, which must stay declared before them. No connection is opened
// here, but libcurl's global set-up has to precede the first handle.
TFtpClient::TFtpClient(TFtpClientOptions options)
    : options_(std::move(options)),
      user_(options_.User.toUtf8()),
      password_(options_.Password.toUtf8()),
      caFile_(options_.CaFile.toUtf8()) {
    InitializeCurlOnce();
}

TFtpClient::~TFtpClient() {
    Disconnect();
}

TFtpClientOptions FtpLocationOptions(const QString& location, const QString& user, const QString& password,
                                     bool passive, int connectTimeoutMs, int readTimeoutMs) {
    TFtpClientOptions options;
    int port = 21;
    options.Host = SplitUrl(location, options.Folder, port);
    // A port of zero or less falls back to 21.
    options.Port = port > 0 ? port : 21;
    options.User = user;
    options.Password = password;
    options.Passive = passive;
    options.ConnectTimeoutMs = connectTimeoutMs;
    options.ReadTimeoutMs = readTimeoutMs;
    return options;
}

// Builds the handle once and then returns the same one, since the open connection lives in it.
// folderUrl_ is set here too and is not valid earlier.
void* TFtpClient::Handle() {
    if (curl_) {
        return curl_;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        return nullptr;
    }
    const QByteArray host = options_.Host.toUtf8();
    folderUrl_ = "ftp://" + (host.contains(':') ? "[" + host + "]" : host) + ":" +
                 QByteArray::number(options_.Port) + "/";
    // Empty parts are skipped, so "/data//in/" adds "data/in/". libcurl takes this path as
    // relative to the login folder.
    for (const QString& segment : options_.Folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        folderUrl_ += Escaped(curl, segment) + "/";
    }
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, user_.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.constData());
    // Keeps libcurl from using signals for its time-outs, which would be unsound in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.ConnectTimeoutMs));
    // In active mode the server opens the data connection; this bounds the wait for it.
    curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(options_.ConnectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, Seconds(options_.ReadTimeoutMs));
    // A data connection that stalls for the read time-out ends the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, Seconds(options_.ReadTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    if (!options_.Passive) {
        // "-" lets libcurl choose the local address announced to the server for active mode.
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
    }
    if (options_.Tls) {
        // Demands TLS for control and data: a server that does not offer it makes the command fail
        // and does not get a plain login.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile_.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.constData());
        }
    }
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    // libcurl keeps the address of the member, not its value, so a watch set later also works on
    // an existing handle.
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch_);
    // Progress is called only while NOPROGRESS is off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardChunk);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, NoUpload);
    curl_ = curl;
    return curl_;
}

void* TFtpClient::Begin(const QString& name, QString& error) {
    auto* curl = static_cast<CURL*>(Handle());
    if (!curl) {
        error = QStringLiteral("Cannot start an FTP client");
        return nullptr;
    }
    const QByteArray url = name.isEmpty() ? folderUrl_ : folderUrl_ + Escaped(curl, name);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());  // copied by the library
    return curl;
}

// Expects Begin to have succeeded, as it uses curl_ unchecked. Clearing the options also drops the
// pointers to the callers' local sinks and command lists before those go out of scope.
bool TFtpClient::Perform(QString& error) {
    auto* curl = static_cast<CURL*>(curl_);
    char detail[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    const CURLcode result = curl_easy_perform(curl);
    // The buffer is a local array, so the handle must not keep its address after the return.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    // Back to a plain command for the next call.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 0L);
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardChunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, NoUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, static_cast<void*>(nullptr));
    aborted_ = result == CURLE_ABORTED_BY_CALLBACK;
    // These results would meet the next file as well, so a caller can give up the whole pass on
    // them. A stop by the watch or a failed write falls under default and is not blamed on the
    // connection.
    switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_LOGIN_DENIED:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_USE_SSL_FAILED:
        case CURLE_REMOTE_ACCESS_DENIED:
            connectionFailed_ = true;
            break;
        default:
            connectionFailed_ = false;
    }
    if (result == CURLE_OK) {
        return true;
    }
    // The detailed text is preferred, but libcurl may leave the buffer empty.
    error = QString::fromUtf8(detail[0] ? detail : curl_easy_strerror(result));
    return false;
}

bool TFtpClient::Connect(QString& error) {
    if (options_.Host.isEmpty()) {
        error = QStringLiteral("No FTP host");
        return false;
    }
    auto* curl = static_cast<CURL*>(Begin(QString(), error));
    if (!curl) {
        return false;
    }
    // Without a body the folder URL only causes the login and the change of folder, with no
    // listing transferred.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    return Perform(error);
}

bool TFtpClient::ListNames(QStringList& names, QString& error) {
    names.clear();
    auto* curl = static_cast<CURL*>(Begin(QString(), error));
    if (!curl) {
        return false;
    }
    QByteArray listing;
    DownloadSink sink;
    sink.buffer = &listing;
    sink.limit = kMaxListingBytes;
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteChunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // A listing over the limit makes Perform fail but still counts as success here; error may then
    // hold a text although the method returns true.
    if (!Perform(error) && !sink.tooLarge) {
        return false;
    }
    if (sink.tooLarge) {
        // Keep the whole lines read before the cut.
        listing.truncate(listing.lastIndexOf('\n') + 1);
    }
    for (const QByteArray& line : listing.split('\n')) {
        // Servers end lines with CR LF, so the CR left by the split is taken off. The empty piece
        // after the last line break is dropped below.
        const QString name = QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line);
        if (!name.isEmpty()) {
            names.append(name);
        }
    }
    return true;
}

bool TFtpClient::Size(const QString& name, qint64& size, QString& error) {
    auto* curl = static_cast<CURL*>(Begin(name, error));
    if (!curl) {
        return false;
    }
    // Asks for the file's size without fetching it. libcurl reports -1 when the server gave none,
    // which is treated as a failure and leaves size untouched.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (!Perform(error)) {
        return false;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
        error = QStringLiteral("The server gave no size of ") + name;
        return false;
    }
    size = static_cast<qint64>(length);
    return true;
}

bool TFtpClient::Get(const QString& name, QIODevice& target, qint64 limit, bool& tooLarge, QString& error) {
    tooLarge = false;
    auto* curl = static_cast<CURL*>(Begin(name, error));
    if (!curl) {
        return false;
    }
    DownloadSink sink;
    sink.device = &target;
    sink.limit = limit;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteChunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const bool ok = Perform(error);
    tooLarge = sink.tooLarge;
    // libcurl only knows that the write callback refused the data; the device can say why. After a
    // failure target may hold the part that had arrived.
    if (sink.failed) {
        error = QStringLiteral("Cannot write ") + name + QStringLiteral(": ") + target.errorString();
    }
    return ok;
}

// Reads from the source's current position, so size must be what is left from there: libcurl
// compares it with the bytes sent.
bool TFtpClient::Put(const QString& name, QIODevice& source, qint64 size, QString& error) {
    auto* curl = static_cast<CURL*>(Begin(name, error));
    if (!curl) {
        return false;
    }
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_APPEND, 0L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    return Perform(error);
}

bool TFtpClient::Delete(const QString& name, QString& error) {
    // The name goes into a command line of its own: a line break in it would start
    // another command.
    if (name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n'))) {
        error = QStringLiteral("Refusing a file name with a line break");
        return false;
    }
    auto* curl = static_cast<CURL*>(Begin(QString(), error));
    if (!curl) {
        return false;
    }
    // The name is not percent-encoded here, because it goes into an FTP command and not into a
    // URL.
    const QByteArray command = "DELE " + name.toUtf8();
    curl_slist* commands = curl_slist_append(nullptr, command.constData());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    // After the change to the folder: commands sent before it would act in the login
    // folder whenever the control connection had to be opened afresh.
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, commands);
    const bool ok = Perform(error);
    // libcurl does not copy the list, so it is freed only after Perform has run and unset it.
    curl_slist_free_all(commands);
    return ok;
}

void TFtpClient::Disconnect() {
    if (curl_) {
        curl_easy_cleanup(static_cast<CURL*>(curl_));  // sends QUIT on the open connection
        curl_ = nullptr;
    }
    aborted_ = false;
}
