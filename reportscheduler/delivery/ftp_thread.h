#pragma once

#include <QElapsedTimer>
#include <atomic>
#include <memory>

#include "reportscheduler/report_thread.h"

class TCurlSession;

// Host types 1, 4, 7 and 8: the report is uploaded to an FTP server, active (1, 7) or
// passive (4, 8), with explicit TLS on the control and data connections (7, 8). With
// FILENAMEMODE 0x10 it is appended: the existing file is renamed to the temporary name
// (its extension replaced by ".$$$"), downloaded, extended, uploaded under the temporary
// name and renamed back. A file found under the temporary name alone is the old content
// of an append that was cut off: it is renamed back first, never written over. A
// watchdog cuts every delivery off one minute after it began. After a failure the next
// delivery starts with a new client.
class TFtpThread : public TReportThread {
public:
    explicit TFtpThread(const TReportThreadSetup& setup);
    ~TFtpThread() override;

    // How many clients this thread has made (tests: a new one after each failure).
    int ClientsMade() const { return clientsMade_; }

    // FILENAME with its extension replaced by ".$$$".
    static QString TemporaryName(const QString& fileName);

protected:
    bool DeliverReport() override;

private:
    struct Transfer;
    // The progress handler: true (stop) once the delivery has run too long or the thread
    // is asked to stop.
    bool FtpWork();
    bool Append(Transfer& transfer, QString& error);
    bool Rename(const Transfer& base, const QByteArray& from, const QByteArray& to, QString& error,
                bool last = false);
    bool Run(Transfer& transfer, QString& error);

    bool Passive;
    bool UseTls;
    std::unique_ptr<TCurlSession> Ftp;
    std::atomic<bool> Aborted{false};
    bool Restoring = false;
    // An append that fetched the old content and failed before the new file was in
    // place: the next append to the same file starts from this content, whatever the
    // server then holds under the temporary name.
    struct UnfinishedAppend {
        QByteArray FolderUrl;
        QString FileName;
        QByteArray OldContent;
    } Unfinished;
    QElapsedTimer DeliveryStart;
    std::atomic<int> clientsMade_{0};
};
