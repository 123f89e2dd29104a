/*
 * Holds one FTP client for a logger's connection and passes uploads through it. Open has to
 * succeed before Upload can work. A failed Open leaves no connection at all, since the old one is
 * closed first and the new client is stored only after Connect.
 */
#include "collector/transports/tcp/ftp_forward.h"

TFtpForward::TFtpForward() = default;

TFtpForward::~TFtpForward() {
    Close();
}

bool TFtpForward::Open(const QString& location, const QString& user, const QString& password, int mode,
                       int timeoutMs, QString& error) {
    Close();
    // Active mode needs both bits: mode 6 or 7 gives active, while 2 or 4 alone stays passive.
    const TFtpClientOptions options =
        FtpLocationOptions(location, user, password, (mode & 6) != 6, timeoutMs, timeoutMs);
    if (options.Host.isEmpty()) {
        error = QStringLiteral("No FTP host in ") + location;
        return false;
    }
    auto client = std::make_unique<TFtpClient>(options);
    // Log in and change to the folder now, so a wrong login refuses the logger at once.
    if (!client->Connect(error)) {
        error = QStringLiteral("FTP connection to %1 failed: %2").arg(options.Host, error);
        return false;
    }
    client_ = std::move(client);
    host_ = options.Host;
    return true;
}

bool TFtpForward::Upload(const QString& fileName, QIODevice& source, qint64 size,
                         const std::function<bool()>& abort, bool& aborted, QString& error) {
    aborted = false;
    if (!client_) {
        error = QStringLiteral("No FTP connection");
        return false;
    }
    client_->SetTransferWatch(abort);
    const bool ok = client_->Put(fileName, source, size, error);
    // The watch is removed because abort may refer to objects that end with this call.
    client_->SetTransferWatch({});
    aborted = client_->Aborted();
    return ok;
}

void TFtpForward::Close() {
    client_.reset();  // sends QUIT on the open connection
    host_.clear();
}
