#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QIODevice;

// Where and how an FTP client connects.
struct TFtpClientOptions {
    QString Host;
    int Port = 21;
    QString Folder;  // changed to after the login; empty for the login folder
    QString User;
    QString Password;
    bool Passive = true;
    // Explicit TLS: the control connection is secured before the login and the data
    // connections are protected too (PROT P). The server's certificate is verified
    // against CaFile, or the system's trusted roots when CaFile is empty.
    bool Tls = false;
    QString CaFile;
    int ConnectTimeoutMs = 30000;
    // How long a reply of the server, or a stalled data connection, may keep us waiting.
    int ReadTimeoutMs = 30000;
};

// Options for a login at `location`, "[ftp://]host[:port][/folder]" (port 21 unless it
// names one).
TFtpClientOptions FtpLocationOptions(const QString& location, const QString& user, const QString& password,
                                     bool passive, int connectTimeoutMs, int readTimeoutMs);

// The collector's FTP client. One control connection, opened by the first command and
// kept from command to command (and opened again when the server dropped it). Every
// transfer is binary: each byte arrives as it was sent. Calls block; the transfer
// watch is asked about once a second during each of them and stops the command when
// it answers true. Not thread-safe: one thread uses one client.
class TFtpClient {
public:
    explicit TFtpClient(TFtpClientOptions options);
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    void SetTransferWatch(std::function<bool()> watch) { watch_ = std::move(watch); }

    // Logs in and changes to the folder.
    bool Connect(QString& error);
    // The names in the folder (NLST). A listing longer than kMaxListingBytes is cut there.
    bool ListNames(QStringList& names, QString& error);
    bool Size(const QString& name, qint64& size, QString& error);
    // Writes the file into `target`. More than `limit` bytes stop the transfer with
    // `tooLarge` set.
    bool Get(const QString& name, QIODevice& target, qint64 limit, bool& tooLarge, QString& error);
    // Stores everything `source` reads under `name`, replacing a file of that name.
    bool Put(const QString& name, QIODevice& source, qint64 size, QString& error);
    bool Delete(const QString& name, QString& error);
    // QUIT and close; errors are ignored.
    void Disconnect();

    // The last command was stopped by the transfer watch.
    bool Aborted() const { return aborted_; }
    // The last command failed for the connection as a whole (the server cannot be
    // reached, does not answer, refuses the login or the TLS handshake), not for a file.
    bool ConnectionFailed() const { return connectionFailed_; }
    const TFtpClientOptions& Options() const { return options_; }

    static constexpr qint64 kMaxListingBytes = 8 * 1024 * 1024;

private:
    void* Handle();
    // The handle, aimed at the folder (empty name) or one of its files; null with
    // `error` when no client can be made.
    void* Begin(const QString& name, QString& error);
    bool Perform(QString& error);

    TFtpClientOptions options_;
    std::function<bool()> watch_;
    void* curl_ = nullptr;
    QByteArray folderUrl_;  // "ftp://host:port/folder/"
    QByteArray user_;
    QByteArray password_;
    QByteArray caFile_;
    bool aborted_ = false;
    bool connectionFailed_ = false;
};

// libcurl's global set-up (InitializeCurlOnce) is shared by every transport.
#include "collector/core/curl_global.h"
