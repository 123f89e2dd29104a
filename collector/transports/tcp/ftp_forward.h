#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>

#include "collector/transports/ftp/ftp_client.h"

// The FTP connection through which a TCP2FTP user's uploads go to its FTP location:
// opened (login and change to the folder) when the user logs in, used for each upload
// of the connection, closed with QUIT at its end. Every byte is stored unchanged.
class TFtpForward {
public:
    TFtpForward();
    ~TFtpForward();
    TFtpForward(const TFtpForward&) = delete;
    TFtpForward& operator=(const TFtpForward&) = delete;

    // `location` is "[ftp://]host[:port][/folder]" (port 21 by default). Passive unless
    // both bits of value 6 are set in `mode`. False with `error` when the server cannot
    // be reached, refuses the login or has no such folder.
    bool Open(const QString& location, const QString& user, const QString& password, int mode, int timeoutMs,
              QString& error);
    // Stores the `size` bytes that `source` reads under `fileName` in the folder
    // (replacing, not appending). `abort` is asked now and then during the transfer;
    // when it says so the upload stops and `aborted` is set.
    bool Upload(const QString& fileName, QIODevice& source, qint64 size, const std::function<bool()>& abort,
                bool& aborted, QString& error);
    // QUIT and disconnect; errors are ignored.
    void Close();

    bool IsOpen() const { return client_ != nullptr; }
    const QString& Host() const { return host_; }

private:
    std::unique_ptr<TFtpClient> client_;
    QString host_;
};
