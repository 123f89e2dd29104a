#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

#include "collector/core/new_folder_file.h"
#include "collector/core/station_table.h"
#include "collector/transports/tcp/ftp_forward.h"
#include "collector/transports/tcp/logger_byte_io.h"
#include "collector/transports/tcp/logger_login.h"
#include "collector/transports/tcp/logger_settings.h"

// One accepted connection of the logger protocol, served from the challenge to the
// close: login, the commands of each line, the work waiting for the logger after its
// uploads, or one Iridium DirectIP message from the gateway. Every failure ends the
// conversation; the socket is closed gracefully after the last reply.
class TTCPCollectorClient : public QThread {
public:
    TTCPCollectorClient(std::shared_ptr<TSocketHandle> socket, std::shared_ptr<const TLoggerContext> context,
                        int connectionNumber);
    ~TTCPCollectorClient() override;

    // Ends the conversation from another thread (the collector's shutdown): the socket is
    // shut down, which fails the blocked read. Safe to call after the thread has ended.
    std::function<void()> Waker() const;

    // What a line's command leads to.
    enum class TNext {
        NextLine,       // the next line when CNT was above 1, else the work after the loop
        EndLoop,        // the work after the loop, then the end
        EndConnection,  // the end at once
    };

    // Set at construction.
    const std::shared_ptr<const TLoggerContext> Context;
    const TLoggerServerSettings& Settings;
    const TLoggerTimeouts& Timeouts;
    const int ConnectionNumber;
    TLoggerByteIo Io;

    // The conversation.
    quint32 Challenge = 0;
    bool DirectIp = false;
    TLoginKeys Keys;
    bool Accepted = false;
    // INI tcppsw at first; the stored password under which the logger was accepted.
    QString TcpPassword;
    int RootLocation = 0;
    // The password of the logger's user when it was accepted through the password its
    // station entry remembers and that user has another one now; handed out with the
    // last acknowledgement ("ACK+NEWPSW="). Empty when none.
    QString NewPassword;
    int GeneratedSerialNumber = 0;  // 0 when none was generated
    int ForwardMode = 1;            // 1: import folder only; 2 or more: forwarding FTP
    std::unique_ptr<TFtpForward> Ftp;
    bool FtpAborted = false;
    TDateTime FtpStarted = 0;
    int LastCommand = 0;
    // The data of the running upload, streamed to a private file as they arrive, so that
    // memory stays flat whatever the upload's size; dropped (file and all) unless placed.
    std::unique_ptr<TNewFolderFile> UploadFile;
    qint64 UploadSize = 0;
    QString UploadError;  // why the data could not be kept; they are read all the same
    // What UpdateStationLink handed over: pending file, limit changes, attempts, tunnel
    // request; and the logger's entry and a terminal waiting for it.
    TStationConnection Link;
    TStationLink* Station = nullptr;
    TSocketRef WaitingTerminal;
    QString TerminalKey;
    QString TransferResult;
    // This connection's place in the count per peer address; freed with the connection.
    std::shared_ptr<void> AddressSlot;

    void ShowStatus(const QString& text) const { Io.ShowStatus(text); }
    int Send(const QByteArray& text) { return Io.SendData(text); }

protected:
    void run() override;

private:
    void Execute();
    void Converse(const QByteArray& firstBytes);
    QString ReadFirstLine(const QByteArray& firstBytes);
    void ReadTerminalLogin(const QString& line);
    void ParseLine(const QString& line);
    // CheckCredentials behind the back-off of the peer's address.
    bool CheckLogin();
    bool CheckCredentials();
    void Refuse();
    void FtpClose();

    // logger_commands.cpp
    TNext RunCommand();
    TNext Upload();
    TNext LoggerFileUpload();
    void RegisterCall();
    void UnknownCommand();
    // RefuseUploadSize, then ReadUploadData into a new file in `folder`.
    int ReceiveUpload(const QString& folder);
    // 1 when the data are complete, 0 when they stopped coming (nothing is answered),
    // -1 when they broke the upload limit (refused, the connection ends).
    int ReadUploadData(const QString& folder);
    // Refuses a SIZE that does not read or is above the limit; true when refused.
    bool RefuseUploadSize();
    void RefuseUpload(const QString& reason);
    // An upload whose data could not be saved: a status line, and the run of such
    // failures in the log file.
    void NoteWriteFailure(const QString& reason);
    // The name of an import file of `keys` (module, station name, serial number, time
    // stamp) and the extension, numbered after the first attempt: a file of that name
    // may still be there.
    static QString ImportFileName(const TLoginKeys& keys, const QString& extension, int attempt);
    // Saves data in the import folder under ImportFileName.
    bool SaveImportFile(const QString& folder, const TLoginKeys& keys, const QString& extension,
                        const QByteArray& data, QString& error);
    void Acknowledge();
    void IgnoreOneLine();
    void DrainAfterError();
    void UpdateLink(int intervalSeconds);

    // iridium_directip.cpp
    void ReceiveDirectIpMessage(const QByteArray& firstBytes, bool complete);

    // logger_links.cpp: terminal links and tunnels.
    void TerminalLinkCommand();
    void TunnelRequestCommand();
    void TunnelServerCommand();
    void TunnelJoinCommand();
    void LinkWaitingTerminal();
    // Relays what this connection reads to `partner`, framed with `keyText`: a send when
    // 1029 bytes are held or nothing more came for `flushMs`. Ends when a read or send
    // fails, the thread is asked to stop, or nothing at all came for the idle time.
    void Relay(const TSocketRef& partner, const QString& keyText, int flushMs);
    // This connection as the station table knows it.
    TStationConnection OwnLink() const;
    // False when the thread was asked to stop meanwhile.
    bool Pause(int milliseconds);
    void WriteTunnelDuration(TDateTime paired, double seconds);

    // logger_transfer.cpp: the work pushed to the logger after its uploads.
    void TransferPendingWork();
    void TransferPendingFile();
    void TransferLimitChanges();
    // Sends a file through the transfer handshake: 1 accepted, -1 refused, 0 no valid
    // answer.
    int SendFileToLogger(const QString& fileName, bool firmware, const QByteArray& data);
    // The logger's answer up to EOT (not included); false when it did not come whole.
    bool ReadTransferAnswer(QByteArray& answer, int byteTimeoutMs);
    // Ends the station entry's transfer with `update`, and hands a waiting terminal the
    // logger's side.
    void EndTransfer(const std::function<void(TStationLink&)>& update);
};

// "%s_%s_%s_%s.%s" of module, station name, serial number, time stamp and extension,
// each part made safe for a file name: the import-file name of an upload.
QString UploadFileName(const TLoginKeys& keys, const QString& extension);
// The text a terminal waiting for its logger gets every second: "LINK_EXPECTED_IN" or,
// when the call is overdue, "LINK_OVERDUE_BY", with whole days and hh:nn:ss.
QString TerminalWaitMessage(double daysToCall, const QString& serialNumber);
// The extension of an upload command (1 txt, 4 jpg, 5 csv, 6 json); empty for others.
QString UploadExtension(int command);
