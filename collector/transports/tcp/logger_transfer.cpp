// The work a connection pushes back to its logger after the uploads: a configuration or
// firmware file waiting in the configuration-transfer folder, or else the limit changes
// collected by the store thread, sent as "config.cfg".
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>

#include "collector/transports/tcp/limit_changes_file.h"
#include "collector/transports/tcp/logger_connection.h"
#include "collector/transports/tcp/transfer_log.h"

namespace {

constexpr char kSoh = 0x01;
constexpr char kEot = 0x04;
constexpr char kAck = 0x06;
// More than a logger ever answers: a peer that never sends EOT ends the transfer.
constexpr int kLongestAnswer = 256;
// Lines still coming before the transfer are skipped, but not for ever.
constexpr int kMostSkippedLines = 64;
// A file that the logger gets is loaded whole; larger files are no logger's.
constexpr qint64 kLargestTransferFile = 64LL * 1024 * 1024;

}  // namespace

// Makes at most one transfer per call, so limit changes wait while a file is pending. Without a
// Station it does nothing, since both transfers claim the logger through it.
void TTCPCollectorClient::TransferPendingWork() {
    if (!Station) {
        return;
    }
    if (!Link.PendingFile.isEmpty()) {
        TransferPendingFile();
    } else if (Link.HasLimitChanges) {
        TransferLimitChanges();
    }
}

// Collects bytes up to EOT, which is consumed but not stored, so a verdict byte is the last one in
// `answer`. The timeout applies to each byte, not to the whole answer. An answer of 256 bytes
// still passes; one more byte before EOT fails. After false, `answer` may hold a partial reply.
bool TTCPCollectorClient::ReadTransferAnswer(QByteArray& answer, int byteTimeoutMs) {
    answer.clear();
    for (;;) {
        char byte = 0;
        if (Io.ReceiveByte(byteTimeoutMs, byte) != 1) {
            return false;
        }
        if (byte == kEot) {
            return true;
        }
        if (answer.size() >= kLongestAnswer) {
            return false;
        }
        answer.append(byte);
    }
}

// Returns 1 when the logger accepted the file, -1 when it answered with something other than ACK,
// and 0 when no usable verdict came: a failed send, a timeout, a malformed final answer, an
// interruption or an exception. Callers claim the logger with BeginTransfer first.
int TTCPCollectorClient::SendFileToLogger(const QString& fileName, bool firmware, const QByteArray& data) {
    try {
        for (int skipped = 0; skipped < kMostSkippedLines; ++skipped) {
            if (Io.ReadLine(QString(), false, Timeouts.TransferSkipLineMs, false, '\n').isEmpty()) {
                break;
            }
        }
        // The cast is needed because int to char is a narrowing conversion inside braces. The
        // array has no terminating zero, so its length of 3 is passed on explicitly.
        const char start[] = {kSoh, static_cast<char>(firmware ? 0xA5 : 0xA3), kEot};
        if (Send(QByteArray(start, 3)) < 0) {
            return 0;
        }
        QByteArray answer;
        if (!ReadTransferAnswer(answer, Timeouts.TransferAnswerByteMs) || answer.size() < 2) {
            return 0;
        }
        if (answer.back() != kAck) {
            return -1;
        }
        if (Send(QStringLiteral("FILENAME=%1&FILESIZE=%2\r\n").arg(fileName).arg(data.size()).toLatin1()) <
            0) {
            return 0;
        }
        // Later attempts go slower and in smaller pieces. The chunks end with the first
        // short one, so a size that is a multiple of the chunk ends with an empty chunk.
        const qsizetype chunkSize = Link.TransferAttempts >= 2 ? 1024 : 1400;
        qsizetype offset = 0;
        // With 1400-byte chunks, 3000 bytes go as 1400, 1400 and 200, and 2800 bytes as 1400, 1400
        // and an empty chunk. The pause between chunks starts with attempt count 1, the smaller
        // chunk with count 2.
        for (;;) {
            if (isInterruptionRequested()) {
                return 0;
            }
            const QByteArray chunk = data.mid(offset, chunkSize);
            if (Send(chunk) < 0) {
                return 0;
            }
            offset += chunk.size();
            if (Link.TransferAttempts >= 1) {
                msleep(static_cast<unsigned long>(Timeouts.TransferChunkPauseMs));
            }
            if (chunk.size() < chunkSize) {
                break;
            }
        }
        // The size test must come before the index size() - 2. Only SOH followed by a verdict byte
        // counts as an answer; without SOH the result is 0, not a refusal.
        if (!ReadTransferAnswer(answer, Timeouts.TransferFinalByteMs) || answer.size() < 2 ||
            answer[answer.size() - 2] != kSoh) {
            return 0;
        }
        return answer.back() == kAck ? 1 : -1;
    } catch (...) {
        return 0;
    }
}

// Makes one attempt at the pending file. `done` decides its fate: true drops the file for good,
// false keeps it for a later call. TransferAttempts counts from 0, so a refusal or timeout is
// repeated until the third attempt, the one with count 2.
void TTCPCollectorClient::TransferPendingFile() {
    const QString file = Link.PendingFile;
    const bool firmware = file.toLower().contains(QLatin1String(".bin"));
    ShowStatus(file);
    const QString prefix = file.section(QLatin1Char('_'), 0, 0);
    const QString operation =
        firmware ? QStringLiteral("Upgrading to ") + prefix : QStringLiteral("Updating configuration");
    TransferResult.clear();
    // Another connection of this logger is sending it already.
    if (!Context->Stations->BeginTransfer(Station)) {
        return;
    }
    bool done = false;
    try {
        // The name comes from the folder's own listing; it must still name a file in it.
        const QString path = QDir(Settings.ConfigTransferDirectory).filePath(file);
        // QDir::filePath returns an absolute name unchanged, and a slash could also lead into
        // another folder, so such names count as missing. The removal below relies on this flag
        // too.
        const bool exists = !file.contains(QLatin1Char('/')) && QFileInfo(path).isFile();
        if (Keys.V <= 1.7) {
            TransferResult = QStringLiteral("ERROR: %1 of logger %2 failed, because firmware version is <1.8")
                                 .arg(operation, Keys.SN);
            done = true;
        } else if (!exists) {
            TransferResult =
                QStringLiteral("ERROR: %1 of logger %2 failed, because file does not exist anymore.")
                    .arg(operation, Keys.SN);
            done = true;
        } else {
            QFile source(path);
            if (source.size() > kLargestTransferFile || !source.open(QIODevice::ReadOnly)) {
                throw std::runtime_error(
                    QStringLiteral("ERROR: %1 of logger %2 failed, file %3 cannot be read.")
                        .arg(operation, Keys.SN, file)
                        .toStdString());
            }
            const QByteArray data = source.readAll();
            source.close();
            const bool lastAttempt = Link.TransferAttempts >= 2;
            switch (SendFileToLogger(
                firmware ? prefix + QStringLiteral(".bin") : QStringLiteral("config.cfg"), firmware, data)) {
                case 1:
                    TransferResult =
                        QStringLiteral("SUCCES: %1 of logger %2 succeeded.").arg(operation, Keys.SN);
                    done = true;
                    break;
                case -1:
                    TransferResult =
                        QStringLiteral("ERROR: %1 of logger %2 failed, logger did not accept it.")
                            .arg(operation, Keys.SN);
                    done = lastAttempt;
                    break;
                default:
                    TransferResult =
                        QStringLiteral("ERROR: %1 of logger %2 failed, because a timeout occured.")
                            .arg(operation, Keys.SN);
                    done = lastAttempt;
                    break;
            }
        }
        // A finished file goes whether it succeeded, was given up or met too old a firmware;
        // otherwise it would stay in the folder.
        if (exists && done) {
            QFile::remove(path);
        }
    } catch (const std::exception& error) {
        TransferResult = QString::fromLocal8Bit(error.what());
    } catch (...) {
        TransferResult = QStringLiteral("ERROR: %1 of logger %2 failed.").arg(operation, Keys.SN);
    }
    // The name is compared again because another file may have become pending during the sending;
    // that one must not be cleared.
    EndTransfer([&](TStationLink& entry) {
        if (!done) {
            ++entry.TransferAttempts;
        } else if (entry.PendingFile == file) {
            entry.PendingFile.clear();
            entry.TransferAttempts = 0;
        }
    });
    WriteTransferLog(Settings.ConfigTransferDirectory, Context->StatusDisplay, TransferResult);
}

// BeginTransfer fills `records` while claiming the logger. An empty list sends nothing and is
// shown as failed. TransferAttempts is not raised here, though SendFileToLogger still reads it for
// its pace.
void TTCPCollectorClient::TransferLimitChanges() {
    std::vector<TSyncRecord> records;
    if (!Context->Stations->BeginTransfer(Station, &records)) {
        return;
    }
    bool accepted = false;
    try {
        ShowStatus(QStringLiteral("Synchronizing limit changes to %1...").arg(Keys.SN));
        accepted = !records.empty() &&
                   SendFileToLogger(QStringLiteral("config.cfg"), false, LimitChangesFile(records)) == 1;
        ShowStatus(QStringLiteral("Synchronizing limit changes with %1 %2!")
                       .arg(Keys.SN, accepted ? QStringLiteral("completed") : QStringLiteral("failed")));
    } catch (const std::exception& error) {
        ShowStatus(QString::fromLocal8Bit(error.what()));
    } catch (...) {
    }
    // Records are marked only after the logger's final ACK; a refusal or timeout leaves their
    // Accepted flags as they were.
    EndTransfer([&](TStationLink& entry) {
        if (accepted) {
            for (TLimitChange& change : entry.LimitChanges) {
                change.Record->Accepted = true;
            }
        }
    });
}

// Both transfers end here after a successful BeginTransfer. Their catch clauses swallow errors of
// the sending so that this call is still reached.
void TTCPCollectorClient::EndTransfer(const std::function<void(TStationLink&)>& update) {
    if (Context->Stations->EndTransfer(Link, Station, update)) {
        Send("\r");  // a terminal waits: the logger learns that the link follows
    }
}
