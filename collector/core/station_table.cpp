/*
 * Holds the entries for stations and login users and lets the connection threads meet through
 * them. A logger's call passes through UpdateStationLink, which gives out waiting work and joins
 * the logger to a waiting terminal; BeginTransfer and EndTransfer enclose the sending of that
 * work, and TerminalWaitStep is the terminal's side of the meeting. The entries are allocated one
 * by one, so a pointer to one stays good when the list grows. The mutex is not recursive: code run
 * under it, such as the callbacks, must not call the table's public methods.
 */
#include "collector/core/station_table.h"

#include <QFile>
#include <QMutexLocker>
#include <cmath>

#include "collector/core/collector_files.h"
#include "collector/core/collector_settings.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"

// An exception from the work ends here and does not reach the caller; whatever the work had
// changed by then stays changed.
void TStationTable::WithLinks(const std::function<void(TStationLinks&)>& work) {
    QMutexLocker lock(&mutex_);
    try {
        work(links_);
    } catch (...) {
    }
}

int TStationTable::Count() const {
    QMutexLocker lock(&mutex_);
    return static_cast<int>(links_.size());
}

// Does not lock: the caller must hold the mutex already.
TStationLink* TStationTable::FindBySerialNumber(const QString& serialNumber) const {
    for (const auto& link : links_) {
        if (link->SerialNumber.compare(serialNumber, Qt::CaseInsensitive) == 0) {
            return link.get();
        }
    }
    return nullptr;
}

TSocketRef TStationTable::UpdateStationLink(TStationConnection& connection, const QString& serialNumber,
                                            const QString& stationName, int intervalSeconds,
                                            const QString& user, const QString& password, int rootLocationId,
                                            TStationLink** entry, QString& terminalKey) {
    QMutexLocker lock(&mutex_);
    terminalKey.clear();
    TSocketRef result;
    TStationLink* link = FindBySerialNumber(serialNumber);
    if (link) {
        // While another connection is sending to this logger, neither limit changes nor the file
        // are offered, so nothing is sent twice.
        connection.HasLimitChanges = !link->Busy && !link->LimitChanges.empty();
        connection.PendingFile = link->Busy ? QString() : link->PendingFile;
        connection.TransferAttempts = link->TransferAttempts;
        if (link->TerminalSocket) {
            // The logger is joined to the terminal at once only if nothing has to be sent first;
            // otherwise EndTransfer makes the link. The entry's own PendingFile is tested, not the
            // connection's copy, which is empty while the entry is busy.
            if (link->PendingFile.isEmpty() && !connection.HasLimitChanges) {
                link->LoggerSocket = connection.Socket;
                if (connection.UsesAes) {
                    link->LoggerKey = connection.AesKey;
                }
            }
            result = link->TerminalSocket;
            terminalKey = link->TerminalKey;
        } else {
            // A tunnel request is handed out once.
            connection.TunnelRequest = link->TunnelRequest;
            // Cleared under the same lock that read it. With a terminal present this branch is not
            // taken, and the request stays for a later call.
            link->TunnelRequest.clear();
        }
    } else {
        links_.push_back(std::make_unique<TStationLink>(serialNumber));
        link = links_.back().get();
    }
    const TDateTime now = Now();
    // Has to run before LastCall is overwritten. A last call 0.25 days ago gives 21600 seconds. On
    // the first call of a run LastCall is still 1.0, far more than a day back, so the interval
    // stays 0 and NextCall becomes now.
    if (intervalSeconds == 0 && now - link->LastCall < 1) {
        intervalSeconds = static_cast<int>(std::floor((now - link->LastCall) * kSecondsPerDay));
    }
    link->LastCall = now;
    link->NextCall = now + intervalSeconds / kSecondsPerDay;
    link->StationName = stationName;
    link->User = user;
    link->Password = password;
    // A value of 0 or less does not erase a root location learned earlier.
    if (rootLocationId > 0) {
        link->RootLocation = rootLocationId;
    }
    if (entry) {
        *entry = link;
    }
    return result;
}

TStationLink* TStationTable::FindStation(QString& text) {
    QMutexLocker lock(&mutex_);
    for (const auto& link : links_) {
        // Only station entries: a caller keeps the pointer, and user entries can go.
        if (!link->IsStation()) {
            continue;
        }
        if (link->SerialNumber.compare(text, Qt::CaseInsensitive) == 0 ||
            link->StationName.compare(text, Qt::CaseInsensitive) == 0) {
            // Age is judged by NextCall, the expected call: a station due 30 days ago is found,
            // one due 32 days ago is not. An expired match ends the search, so later entries are
            // not tried, and the text keeps what the caller passed.
            if (link->NextCall <= Now() - kStationExpiryDays) {
                return nullptr;
            }
            text = link->SerialNumber;
            return link.get();
        }
    }
    return nullptr;
}

// A newer request replaces one still waiting; for an unknown serial number nothing is stored.
void TStationTable::SetTunnelRequest(const QString& serialNumber, const QString& request) {
    QMutexLocker lock(&mutex_);
    if (TStationLink* link = FindBySerialNumber(serialNumber)) {
        link->TunnelRequest = request;
    }
}

TTerminalWait TStationTable::TerminalWaitStep(const TStationConnection& connection, TStationLink* entry) {
    TTerminalWait wait;
    if (!entry) {
        return wait;
    }
    QMutexLocker lock(&mutex_);
    // The same terminal may repeat this step while it waits, since its own socket passes the test.
    // If another terminal holds the entry, nothing is changed and the default state Busy is
    // returned.
    if (!entry->TerminalSocket || entry->TerminalSocket == connection.Socket) {
        entry->TerminalSocket = connection.Socket;
        if (connection.UsesAes) {
            entry->TerminalKey = connection.AesKey;
        }
        if (entry->LoggerSocket) {
            wait.State = TTerminalLinkState::Linked;
            wait.LoggerSocket = entry->LoggerSocket;
            wait.LoggerKey = entry->LoggerKey;
        } else {
            wait.State = TTerminalLinkState::Waiting;
            wait.DaysToCall = entry->NextCall - Now();
        }
    }
    return wait;
}

void TStationTable::ReleaseTerminalSide(const TStationConnection& connection, TStationLink* entry) {
    if (!entry) {
        return;
    }
    QMutexLocker lock(&mutex_);
    // Only the terminal that holds the entry may release it, so one that was turned away as Busy
    // can call this without cutting the other's link.
    if (entry->TerminalSocket == connection.Socket) {
        entry->TerminalSocket.reset();
        entry->TerminalKey.clear();
        // The shutdown comes before the reset, which would otherwise drop the handle needed for
        // it.
        ShutDownSocket(entry->LoggerSocket);
        entry->LoggerSocket.reset();
        entry->LoggerKey.clear();
    }
}

void TStationTable::ReleaseLoggerSide(const TStationConnection& connection, TStationLink* entry) {
    if (!entry) {
        return;
    }
    QMutexLocker lock(&mutex_);
    entry->LoggerSocket.reset();
    entry->LoggerKey.clear();
    // The terminal is shut down even if it was only waiting and had not yet been linked. Both
    // sides are then empty, so the next terminal finds the entry free.
    ShutDownSocket(entry->TerminalSocket);
    entry->TerminalSocket.reset();
    entry->TerminalKey.clear();
}

bool TStationTable::BeginTransfer(TStationLink* entry, std::vector<TSyncRecord>* limitChanges) {
    if (!entry) {
        return false;
    }
    QMutexLocker lock(&mutex_);
    if (entry->Busy) {
        return false;
    }
    // Test and set share one lock, so of two connections only one gets true. That one must call
    // EndTransfer, or the entry stays busy and its work is not offered again.
    entry->Busy = true;
    if (limitChanges) {
        limitChanges->clear();
        for (const TLimitChange& change : entry->LimitChanges) {
            // The records are copied because the entry owns them and the sender reads them after
            // the lock is released.
            limitChanges->push_back(*change.Record);
        }
    }
    return true;
}

bool TStationTable::EndTransfer(const TStationConnection& connection, TStationLink* entry,
                                const std::function<void(TStationLink&)>& update) {
    if (!entry) {
        return false;
    }
    QMutexLocker lock(&mutex_);
    // Reset before the update runs, so an exception there cannot leave the entry busy.
    entry->Busy = false;
    if (update) {
        try {
            update(*entry);
        } catch (...) {
        }
    }
    if (!entry->TerminalSocket) {
        return false;
    }
    // Makes the link that UpdateStationLink held back while there was something to send.
    entry->LoggerSocket = connection.Socket;
    if (connection.UsesAes) {
        entry->LoggerKey = connection.AesKey;
    }
    return true;
}

int TStationTable::NextGeneratedSerialNumber() {
    QMutexLocker lock(&mutex_);
    auto& ini = CollectorIniFile();
    // Without the key the first number given out is 10000000. Reading and writing under one lock
    // keeps two loggers from getting the same number.
    const int next =
        ini.ReadInteger(QLatin1String(kSettingsSection), QStringLiteral("LastGeneratedSN"), 9999999) + 1;
    ini.WriteInteger(QLatin1String(kSettingsSection), QStringLiteral("LastGeneratedSN"), next);
    return next;
}

void TStationTable::AddTcp2FtpEntries(const QList<TTcp2FtpEntry>& entries) {
    QMutexLocker lock(&mutex_);
    for (const TTcp2FtpEntry& entry : entries) {
        // Without a line the entry has no serial number, so FindStation passes over it. Its
        // password is the FTP one, and a mode of 2 or more keeps it out of the saved file.
        auto link = std::make_unique<TStationLink>();
        link->User = entry.TcpUser;
        link->FtpLocation = entry.FtpLocation;
        link->ForwardMode = entry.Mode;
        link->FtpUser = entry.FtpUser;
        link->Password = entry.FtpPassword;
        links_.push_back(std::move(link));
    }
}

int TStationTable::LoadStationsFile(const QString& fileName, const QString& tcpUser,
                                    const QString& tcpPassword) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    QMutexLocker lock(&mutex_);
    int loaded = 0;
    for (const QByteArray& bytes : lines) {
        bool oneBytePerCharacter = false;
        QString line = StationsFileLineText(bytes, &oneBytePerCharacter);
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        if (line.trimmed().isEmpty()) {
            continue;
        }
        // Lines are not checked for duplicates: of two with the same serial number both are kept,
        // and lookups find the first.
        auto link = std::make_unique<TStationLink>(line);
        link->OneBytePerCharacter = oneBytePerCharacter;
        if (link->User.isEmpty()) {
            link->User = tcpUser;
            link->Password = tcpPassword;
        }
        links_.push_back(std::move(link));
        ++loaded;
    }
    return loaded;
}

bool TStationTable::SaveStationsFile(const QString& fileName, QString* error) {
    QByteArray contents;
    {
        QMutexLocker lock(&mutex_);
        // The same limit as in FindStation: an entry too old to be found there is not written
        // here.
        const TDateTime oldest = Now() - kStationExpiryDays;
        for (const auto& link : links_) {
            // TCP2FTP entries are rebuilt from the INI file at every start.
            if (link->NextCall > oldest && link->ForwardMode < 2) {
                contents += link->ToBytes() + '\n';
            }
        }
        // Destroys the entries, so connections holding pointers to them must have ended. The table
        // is emptied before the file is written and stays empty if that fails.
        links_.clear();
    }
    // The lines carry the users' passwords: keep the file to its owner.
    return qorv::platform::WriteFileAtomically(fileName, contents, 0600, error);
}
