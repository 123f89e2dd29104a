// The commands of a logger connection's lines: uploads, logger files for the
// configuration-transfer folder, call registration, and the replies.
#include <QDir>
#include <QElapsedTimer>

#include "collector/core/new_folder_file.h"
#include "collector/core/safe_file_names.h"
#include "collector/transports/tcp/logger_connection.h"
#include "collector/transports/tcp/upload_write_failures.h"
#include "unattended/status_display.h"

namespace {

constexpr char kEndMark = 0x1A;

}  // namespace

TTCPCollectorClient::TNext TTCPCollectorClient::RunCommand() {
    LastCommand = Keys.CMD;
    switch (Keys.CMD) {
        case 1:
        case 4:
        case 5:
        case 6:
            return Upload();
        case 7:
        case 8:
            return LoggerFileUpload();
        case 3:
            RegisterCall();
            return TNext::EndLoop;
        case 2:
            TerminalLinkCommand();
            return TNext::EndLoop;
        case 16:
            TunnelRequestCommand();
            return TNext::EndLoop;
        case 17:
            TunnelServerCommand();
            return TNext::EndLoop;
        case 18:
            TunnelJoinCommand();
            return TNext::EndLoop;
        default:
            UnknownCommand();
            return TNext::EndConnection;
    }
}

bool TTCPCollectorClient::RefuseUploadSize() {
    if (Keys.SizeInvalid) {
        RefuseUpload(QStringLiteral("Invalid size"));
        return true;
    }
    if (Keys.SIZE > Settings.MaxUploadBytes) {
        RefuseUpload(QStringLiteral("Size too large"));
        return true;
    }
    return false;
}

void TTCPCollectorClient::RefuseUpload(const QString& reason) {
    Send("ERROR: " + reason.toLatin1() + "\r\n");
    ShowStatus(QStringLiteral("%1: %2(%3) upload refused: %4").arg(Keys.MODULE, Keys.NAME, Keys.SN, reason));
    DrainAfterError();
}

int TTCPCollectorClient::ReceiveUpload(const QString& folder) {
    return RefuseUploadSize() ? -1 : ReadUploadData(folder);
}

int TTCPCollectorClient::ReadUploadData(const QString& folder) {
    UploadFile = std::make_unique<TNewFolderFile>(folder.isEmpty() ? QDir::tempPath() : folder);
    UploadSize = 0;
    UploadError.clear();
    if (!UploadFile->Open(&UploadError)) {
        UploadFile.reset();
    }
    // Bytes go to the file a chunk at a time; a file that cannot be written loses its
    // place, and the rest of the data is still read so that the reply stays in step.
    QByteArray chunk;
    constexpr qsizetype kChunkBytes = 64 * 1024;
    chunk.reserve(kChunkBytes);
    const auto keep = [&](char byte) {
        chunk.append(byte);
        ++UploadSize;
        if (chunk.size() < kChunkBytes) {
            return;
        }
        if (UploadFile && UploadFile->Device().write(chunk) != chunk.size()) {
            UploadError = UploadFile->Device().errorString();
            UploadFile.reset();
        }
        chunk.clear();
    };
    const auto finish = [&] {
        if (UploadFile && UploadFile->Device().write(chunk) != chunk.size()) {
            UploadError = UploadFile->Device().errorString();
            UploadFile.reset();
        }
        return 1;
    };
    bool firstByte = true;
    for (;;) {
        if (Keys.SIZE > 0 && UploadSize >= Keys.SIZE) {
            return finish();
        }
        if (UploadSize >= Settings.MaxUploadBytes) {
            // Data without SIZE and without end mark: the file must not grow without end.
            RefuseUpload(QStringLiteral("Size too large"));
            UploadFile.reset();
            return -1;
        }
        char byte = 0;
        if (Io.ReceiveByte(Timeouts.DataByteMs, byte) != 1) {
            UploadFile.reset();
            return 0;  // the logger sends the file again at its next call
        }
        if (firstByte) {
            firstByte = false;
            if (byte == '\n') {
                continue;  // the line feed after the line's carriage return
            }
        }
        if (Keys.SIZE <= 0 && byte == kEndMark) {
            // The end mark, unless more data are already waiting right behind it.
            char next = 0;
            if (Io.ReceiveByte(0, next) != 1) {
                return finish();
            }
            keep(next);
            continue;
        }
        keep(byte);
    }
}

void TTCPCollectorClient::UpdateLink(int intervalSeconds) {
    Link.Socket = Io.Socket();
    Link.UsesAes = Io.Aes != nullptr;
    Link.AesKey = Io.Aes ? Io.Aes->KeyText : QString();
    WaitingTerminal =
        Context->Stations->UpdateStationLink(Link, Keys.SN, Keys.NAME, intervalSeconds, Keys.USR, TcpPassword,
                                             RootLocation, &Station, TerminalKey);
}

TTCPCollectorClient::TNext TTCPCollectorClient::Upload() {
    if (Keys.MODULE.isEmpty()) {
        return TNext::EndConnection;
    }
    const bool toImport = (ForwardMode & 1) != 0;
    const int read = ReceiveUpload(toImport ? Settings.ImportDirectory : QString());
    if (read < 0) {
        return TNext::EndConnection;
    }
    if (read == 0) {
        return TNext::NextLine;
    }
    if (!UploadFile) {
        NoteWriteFailure(UploadError);
        return TNext::EndConnection;  // no reply: the logger keeps its data
    }
    const QString fileName = UploadFileName(Keys, UploadExtension(Keys.CMD));
    if (Ftp && ForwardMode >= 2) {
        FtpStarted = Now();
        FtpAborted = false;
        const auto abort = [this] {
            return isInterruptionRequested() ||
                   (Now() - FtpStarted) * kSecondsPerDay * 1000 > Timeouts.FtpTransferMs;
        };
        QString error;
        const bool sent = UploadFile->Device().seek(0) &&
                          Ftp->Upload(fileName, UploadFile->Device(), UploadSize, abort, FtpAborted, error);
        if (FtpAborted) {
            UploadFile.reset();
            return TNext::NextLine;  // no copy, no reply: the logger sends it again
        }
        if (!sent) {
            ShowStatus(error);
            UploadFile.reset();
            return TNext::EndConnection;
        }
        ShowStatus(StatusLine(QStringLiteral("File: %1 forwarded to: %2").arg(fileName, Ftp->Host())));
    }
    if (toImport) {
        // Placed in the import folder only now that it is whole, under a free name.
        QString error;
        const QString extension = UploadExtension(Keys.CMD);
        const bool saved =
            !Settings.ImportDirectory.isEmpty() &&
            !UploadFile->Place([&](int attempt) { return ImportFileName(Keys, extension, attempt); }, &error)
                 .isEmpty();
        UploadFile.reset();
        if (!saved) {
            NoteWriteFailure(Settings.ImportDirectory.isEmpty() ? QStringLiteral("No import folder") : error);
            return TNext::EndConnection;  // no reply: the logger keeps its data
        }
        if (Context->WriteFailures) {
            Context->WriteFailures->Succeeded();
        }
    }
    UploadFile.reset();
    if (Keys.INT >= 0) {
        UpdateLink(Keys.INT);
    }
    Acknowledge();
    return TNext::NextLine;
}

void TTCPCollectorClient::NoteWriteFailure(const QString& reason) {
    ShowStatus(reason);
    if (Context->WriteFailures) {
        Context->WriteFailures->Failed(reason);
    }
}

QString TTCPCollectorClient::ImportFileName(const TLoginKeys& named, const QString& extension, int attempt) {
    // A second upload with the time stamp of one still in the folder must not replace it:
    // the disk thread may not have read the first yet, or has read it and would take the
    // second, of the same size, for the first and delete it unread. It gets a name of its
    // own, the stamp's fraction lengthened by a number (the time it reads stays the same).
    TLoginKeys keys = named;
    if (attempt > 0) {
        keys.TS = NumberedTimeStamp(named.TS, attempt);
    }
    return UploadFileName(keys, extension);
}

bool TTCPCollectorClient::SaveImportFile(const QString& folder, const TLoginKeys& named,
                                         const QString& extension, const QByteArray& data, QString& error) {
    return !WriteUnderFreeName(
                folder, [&](int attempt) { return ImportFileName(named, extension, attempt); }, data, &error)
                .isEmpty();
}

void TTCPCollectorClient::Acknowledge() {
    const bool workWaits = WaitingTerminal || !Link.PendingFile.isEmpty() || Link.HasLimitChanges ||
                           !Link.TunnelRequest.isEmpty();
    if (workWaits) {
        const bool tunnel = !Link.TunnelRequest.isEmpty();
        Send("ACK+TLR" + (tunnel ? "=" + Link.TunnelRequest.toLatin1() : QByteArray()) + "\r\n");
        if (tunnel) {
            IgnoreOneLine();
        }
        return;
    }
    if (Keys.CNT > 1) {
        Send("ACK+NXT\r\n");
        return;
    }
    if (GeneratedSerialNumber > 0) {
        Send("ACK+SN=" + QByteArray::number(GeneratedSerialNumber) + "\r\n");
    } else {
        const int sent =
            Send("ACK" + (NewPassword.isEmpty() ? QByteArray() : "+NEWPSW=" + NewPassword.toLatin1()) + "\r\n");
        if (!NewPassword.isEmpty() && sent > 0) {
            ShowStatus(QStringLiteral("%1(%2) received a new password").arg(Keys.NAME, Keys.SN));
        }
    }
    IgnoreOneLine();
}

void TTCPCollectorClient::IgnoreOneLine() {
    Io.ReadLine(QString(), false, Timeouts.ReplyLineMs, false, '\r');
}

TTCPCollectorClient::TNext TTCPCollectorClient::LoggerFileUpload() {
    QString serialNumber = Keys.SN;
    if (!Context->Stations->FindStation(serialNumber)) {
        UnknownCommand();
        return TNext::EndConnection;
    }
    Keys.SN = serialNumber;
    const int read = ReceiveUpload(Settings.ConfigTransferDirectory);
    if (read < 0) {
        return TNext::EndConnection;
    }
    if (read == 0) {
        return TNext::NextLine;
    }
    QString fileName;
    if (Keys.CMD == 7) {
        fileName = QStringLiteral("LOGGER_%1.cfg").arg(SafeFileNamePart(Keys.SN));
    } else {
        QString name = Keys.NAME;
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0) {
            name.truncate(dot);
        }
        fileName = QStringLiteral("%1_%2.bin").arg(SafeFileNamePart(name), SafeFileNamePart(Keys.SN));
    }
    // A logger's file replaces its older copy: the folder holds the newest one of each.
    QString error = UploadError;
    const bool saved = !Settings.ConfigTransferDirectory.isEmpty() && UploadFile &&
                       UploadFile->Replace(QDir(Settings.ConfigTransferDirectory).filePath(fileName), &error);
    UploadFile.reset();
    if (saved) {
        Send("ACK\r\n");
    } else {
        // The logger must not take a file that was lost for delivered.
        ShowStatus(QStringLiteral("Failed to save %1: %2").arg(fileName, error));
        Send("ERROR: Failed to save file\r\n");
    }
    IgnoreOneLine();
    return TNext::NextLine;
}

void TTCPCollectorClient::RegisterCall() {
    UpdateLink(Keys.INT);  // without INT the next call is due one second ago
}

void TTCPCollectorClient::UnknownCommand() {
    Send("ERROR: Unknown command\r\n");
    ShowStatus(QStringLiteral("%1: %2(%3) issued an unknown command").arg(Keys.MODULE, Keys.NAME, Keys.SN));
    DrainAfterError();
}

void TTCPCollectorClient::DrainAfterError() {
    char byte = 0;
    if (Io.RawReceiveByte(Timeouts.DrainFirstReadMs, byte) != 1) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < Timeouts.DrainWindowMs &&
           Io.RawReceiveByte(Timeouts.RefusalDrainReadMs, byte) == 1) {
    }
}
