#include "reportscheduler/delivery/ftp_thread.h"

#include <curl/curl.h>

#include "netclient/curl_session.h"
#include "reportengine/delivery/host_types.h"

namespace {

constexpr long kConnectTimeoutMs = 30000;
constexpr long kTransferTimeoutMs = 60000;
// How long a reply may take: longer when appending (the server renames and sends a file).
constexpr long kAppendReadTimeoutSeconds = 30;
constexpr long kReadTimeoutSeconds = 4;
// The most of an existing file that an append downloads, and of a listing.
constexpr qsizetype kMostDownloadBytes = qsizetype(256) * 1024 * 1024;
constexpr qsizetype kMostListingBytes = 8 * 1024 * 1024;

struct Download {
    QByteArray* buffer;
    qsizetype limit;
    bool tooLarge = false;
};

size_t Receive(char* data, size_t size, size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    const qsizetype length = static_cast<qsizetype>(size * count);
    if (download->buffer->size() + length > download->limit) {
        download->tooLarge = true;
        return 0;
    }
    download->buffer->append(data, length);
    return size * count;
}

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

}  // namespace

// One command of a delivery: what to list, fetch or store, and the commands around it.
struct TFtpThread::Transfer {
    QByteArray folderUrl;  // "ftp://host:port/path/"
    QByteArray name;       // escaped; empty for the folder itself
    bool list = false;
    bool headOnly = false;
    QByteArray* download = nullptr;
    const QByteArray* upload = nullptr;
    QList<QByteArray> before;  // commands before the transfer
    bool last = false;         // the delivery's last command: the connection closes after it (QUIT)
};

TFtpThread::TFtpThread(const TReportThreadSetup& setup)
    : TReportThread(QStringLiteral("FtpThread"), setup),
      Passive(FtpHostTypeIsPassive(setup.HostType)),
      UseTls(FtpHostTypeUsesTls(setup.HostType)) {}

TFtpThread::~TFtpThread() {
    StopAndWait();
}

QString TFtpThread::TemporaryName(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    return (dot > slash ? fileName.left(dot) : fileName) + QStringLiteral(".$$$");
}

bool TFtpThread::FtpWork() {
    if (Restoring) {
        return false;  // putting the old file back must not be cut off in turn
    }
    if (!Aborted && (DeliveryStart.elapsed() > Setup().DeliveryLimitMs || StopRequested())) {
        Aborted = true;
    }
    return Aborted;
}

bool TFtpThread::Run(Transfer& transfer, QString& error) {
    CURL* curl = Ftp->Handle();
    const QByteArray url = transfer.folderUrl + transfer.name;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    TCurlList before;
    for (const QByteArray& command : transfer.before) {
        before.Append(command);
    }
    curl_easy_setopt(curl, CURLOPT_QUOTE, before.Get());
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, transfer.list ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_NOBODY, transfer.headOnly ? 1L : 0L);
    Download download{transfer.download, transfer.list ? kMostListingBytes : kMostDownloadBytes};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, transfer.download ? Receive : Discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    Ftp->SetUpload(transfer.upload);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, transfer.last ? 1L : 0L);
    const bool ok = Ftp->Perform(error);
    curl_easy_setopt(curl, CURLOPT_QUOTE, static_cast<curl_slist*>(nullptr));
    if (download.tooLarge) {
        error = QStringLiteral("The file on the server is too large to append to");
        return false;
    }
    return ok;
}

bool TFtpThread::Rename(const Transfer& base, const QByteArray& from, const QByteArray& to, QString& error,
                        bool last) {
    Transfer rename = base;
    rename.headOnly = true;
    rename.last = last;
    rename.before = {"RNFR " + from, "RNTO " + to};
    return Run(rename, error);
}

bool TFtpThread::Append(Transfer& base, QString& error) {
    const QString temporary = TemporaryName(Built.FileName);
    const QByteArray name = Built.FileName.toUtf8();
    const QByteArray temporaryName = temporary.toUtf8();

    QByteArray listing;
    Transfer list = base;
    list.list = true;
    list.download = &listing;
    if (!Run(list, error)) {
        return false;
    }
    bool exists = false;
    bool temporaryExists = false;
    for (const QByteArray& line : listing.split('\n')) {
        const QByteArray entry = line.endsWith('\r') ? line.chopped(1) : line;
        // Some servers list names with the folder in front.
        exists = exists || entry == name || entry.endsWith("/" + name);
        temporaryExists = temporaryExists || entry == temporaryName || entry.endsWith("/" + temporaryName);
    }
    const bool remembered = Unfinished.FolderUrl == base.folderUrl && Unfinished.FileName == Built.FileName;
    if (exists && temporaryExists) {
        // Which of the two holds the lines is not known here: leave both to the operator.
        error = QStringLiteral("Both %1 and %2 exist on the server; the older lines may be in %2")
                    .arg(Built.FileName, temporary);
        return false;
    }

    QByteArray content;
    if (temporaryExists) {
        if (remembered) {
            // An earlier attempt fetched the old content and then failed while the
            // temporary file was written or renamed: what it holds now is not to be trusted.
            content = Unfinished.OldContent;
        } else {
            // The old content, left under the temporary name by an attempt that was cut off.
            if (!Rename(base, temporaryName, name, error)) {
                error = QStringLiteral("Cannot rename %1 back to %2: %3").arg(temporary, Built.FileName, error);
                return false;
            }
            exists = true;
        }
    }
    if (exists) {
        Transfer fetch = base;
        fetch.name = Ftp->Escape(temporary);
        fetch.before = {"RNFR " + name, "RNTO " + temporaryName};
        fetch.download = &content;
        if (!Run(fetch, error)) {
            // The old content must not be lost: put the file back under its name.
            QString restoreError;
            Restoring = true;
            const bool restored = Rename(base, temporaryName, name, restoreError);
            Restoring = false;
            if (!restored) {
                error += QStringLiteral("; the old content is kept in %1 (%2)").arg(temporary, restoreError);
            }
            return false;
        }
        if (remembered && content == Unfinished.OldContent + Built.Report) {
            // The earlier attempt got the file into place but not the answer.
            content = Unfinished.OldContent;
        }
    }
    // Until the new file is in place, the old lines are kept here as well.
    Unfinished = {base.folderUrl, Built.FileName, content};
    content.append(Built.Report);
    Transfer store = base;
    store.name = Ftp->Escape(temporary);
    store.upload = &content;
    if (!Run(store, error)) {
        return false;
    }
    if (!Rename(base, temporaryName, name, error, true)) {
        error = QStringLiteral("Cannot rename %1 to %2: %3").arg(temporary, Built.FileName, error);
        return false;
    }
    Unfinished = {};
    return true;
}

bool TFtpThread::DeliverReport() {
    DeliveryStart.start();
    Aborted = false;
    Restoring = false;
    const TReportHostAddress address = SplitReportHostAddress(Setup().HostType, Built.HostAddress);
    StatusText = QStringLiteral("Deleviring report: ") + Task->ReportName + QStringLiteral(" by FTP to HOST: ") +
                 address.Host + QStringLiteral(", File: ") + Built.FileName;
    ShowStatus();
    const auto fail = [&](const QString& text) {
        Task->ErrorText = text;
        Ftp.reset();  // the next delivery starts with a new client
        return false;
    };
    // The names go into command lines of their own.
    if (Built.FileName.isEmpty() || Built.FileName.contains(QLatin1Char('\r')) ||
        Built.FileName.contains(QLatin1Char('\n'))) {
        return fail(QStringLiteral("Exception: 5. Invalid file name: ") + Built.FileName);
    }
    if (!Ftp) {
        Ftp = std::make_unique<TCurlSession>();
        ++clientsMade_;
    }
    CURL* curl = Ftp->Handle();
    const bool appending = (Task->FileNameMode & kFileNameAppend) != 0;
    const QByteArray user = Built.UserCode.toUtf8();
    const QByteArray password = Built.UserPsw.toUtf8();
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
        curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, kConnectTimeoutMs);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTransferTimeoutMs);
        const long readTimeout = appending ? kAppendReadTimeoutSeconds : kReadTimeoutSeconds;
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, readTimeout);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, readTimeout);
        // Text reports go as text; a zip package would be corrupted by a server that
        // converts line ends.
        curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, Built.Packed ? 0L : 1L);
        curl_easy_setopt(curl, CURLOPT_FTPPORT, Passive ? nullptr : "-");
        curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, 0L);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(
            curl, CURLOPT_XFERINFOFUNCTION,
            +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                return static_cast<TFtpThread*>(self)->FtpWork() ? 1 : 0;
            });
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        if (UseTls) {
            curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
            Ftp->UseTls(Setup().TlsCaFile);
        }
    }
    Transfer base;
    const QByteArray host = address.Host.toUtf8();
    base.folderUrl = "ftp://" + (host.contains(':') ? "[" + host + "]" : host) + ":" +
                     QByteArray::number(address.Port) + "/";
    for (const QString& segment : address.Path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        base.folderUrl += Ftp->Escape(segment) + "/";
    }
    QString error;
    bool ok;
    if (appending) {
        ok = Append(base, error);
    } else {
        Transfer store = base;
        store.name = Ftp->Escape(Built.FileName);
        store.upload = &Built.Report;
        store.last = true;
        ok = Run(store, error);
    }
    if (Aborted) {
        return fail(QStringLiteral("Failed to deliver report: ") + Task->ReportName +
                    QStringLiteral(" by FTP to HOST: ") + address.Host + QStringLiteral(", File: ") + Built.FileName);
    }
    if (!ok) {
        return fail(QStringLiteral("Exception: 5. ") + error);
    }
    return true;
}
