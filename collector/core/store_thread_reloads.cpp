// The store thread's reloads from the database: the TCP login users of USERS into the
// station table, and the forwarding hosts of the stations.
#include <QMutexLocker>
#include <QSet>
#include <algorithm>
#include <vector>

#include "collector/core/forward_hosts.h"
#include "collector/core/scoped_query.h"
#include "collector/core/station_table.h"
#include "collector/core/store_thread.h"
#include "datastore/common/password_scrambling.h"

namespace {

// One row of USERS, copied out of the query so that the station table is changed only after
// reading is complete.
struct TUserRow {
    QString Name;
    int RootLocation = 0;
    QString Password;  // plain
};

// User entries: no serial number, and no TCP2FTP forwarding.
bool IsUsersLogin(const TStationLink& link) {
    // Both conditions guard the removal in LoadUsers: an entry with a serial number or with
    // another ForwardMode is not removed there.
    return link.SerialNumber.isEmpty() && link.ForwardMode == 1;
}

}  // namespace

// Works in two steps, reading all rows and then merging them into the table. An exception while
// reading skips the merge, so the logins already in the table stay as they were.
void TStoreThread::LoadUsers() {
    if (!connection_ || !setup_.StationTable) {
        return;
    }
    try {
        std::vector<TUserRow> rows;
        {
            // The inner block ends the query before the station table is entered.
            TScopedQuery query(connection_.get());
            query->SetSQL(
                QStringLiteral("SELECT USERNAME, USERCODE, USERPSW, ROOTLOCID, '127.0.0.1' AS HOSTADR, "
                               "0 AS HOSTTYPE FROM USERS WHERE USERPSW<>''"));
            query->Open();
            for (; !query->Eof(); query->Next()) {
                rows.push_back(
                    {query->FieldByName(QStringLiteral("USERNAME"))->AsString(),
                     query->FieldByName(QStringLiteral("ROOTLOCID"))->AsInteger(),
                     UnscramblePassword(query->FieldByName(QStringLiteral("USERPSW"))->AsString())});
            }
        }
        setup_.StationTable->WithLinks([&rows](TStationLinks& links) {
            // Holds the names of all rows before the merge starts. If the merge breaks off early,
            // users it did not reach still count as present and keep their entries.
            QSet<QString> users;
            for (const TUserRow& row : rows) {
                users.insert(row.Name.toUpper());
            }
            for (const TUserRow& row : rows) {
                try {
                    // An entry that exists is updated in place, and a name that differs only in
                    // case does not make a second one.
                    auto entry = std::find_if(links.begin(), links.end(), [&row](const auto& link) {
                        return link->SerialNumber.isEmpty() &&
                               link->User.compare(row.Name, Qt::CaseInsensitive) == 0;
                    });
                    TStationLink* link = nullptr;
                    if (entry == links.end()) {
                        links.push_back(std::make_unique<TStationLink>(QString()));
                        // Taken anew from the list, because push_back may invalidate the iterator
                        // "entry".
                        link = links.back().get();
                    } else {
                        link = entry->get();
                    }
                    link->SerialNumber.clear();
                    link->User = row.Name;
                    link->RootLocation = row.RootLocation;
                    link->Password = row.Password;
                } catch (...) {
                    break;
                }
            }
            // A user deleted from USERS, or whose password was emptied, can no longer log in.
            links.erase(std::remove_if(links.begin(), links.end(),
                                       [&users](const auto& link) {
                                           // With only "USER1" in the set, an entry "user1" stays
                                           // and an entry "user2" goes.
                                           return IsUsersLogin(*link) &&
                                                  !users.contains(link->User.toUpper());
                                       }),
                        links.end());
        });
    } catch (...) {
    }
}

// Builds the new hosts and the station map aside and swaps them in at the end. An exception on the
// way leaves the old ones in use.
void TStoreThread::LoadForwardHosts() {
    if (!connection_ || !setup_.ForwardHosts) {
        return;
    }
    try {
        std::vector<std::unique_ptr<TForwardHost>> hosts;
        // Points into the objects owned by "hosts". These do not move when the vector grows or is
        // swapped, but map and vector must be replaced together.
        QHash<QString, TForwardHost*> byStation;
        TScopedQuery query(connection_.get());
        // The ORDER BY matters: the loop below keeps the first host it sees for a station.
        query->SetSQL(QStringLiteral(
            "SELECT DAQCODE, HOSTNAME, HOSTADR, HOSTTYPE, USERCODE, USERPSW FROM TAGS, LOCATIONS, "
            "REPORTHOSTS "
            "WHERE TAGCODE='FWD2HOST' AND TAGS.LOCID=LOCATIONS.LOCID AND TARGET<>0 AND HOSTNAME=TAGNAME AND "
            "HOSTTYPE IN (1,4,7,8) ORDER BY DAQCODE, TAGNAME"));
        query->Open();
        for (; !query->Eof(); query->Next()) {
            const QString hostName = query->FieldByName(QStringLiteral("HOSTNAME"))->AsString();
            // A host comes once for each station that forwards to it. Its first row makes the
            // object, and later rows share it.
            auto found = std::find_if(hosts.begin(), hosts.end(), [&hostName](const auto& host) {
                return host->HostName.compare(hostName, Qt::CaseInsensitive) == 0;
            });
            TForwardHost* host = nullptr;
            if (found == hosts.end()) {
                auto made = std::make_unique<TForwardHost>();
                made->HostType = query->FieldByName(QStringLiteral("HOSTTYPE"))->AsInteger();
                made->HostName = hostName;
                made->Address = query->FieldByName(QStringLiteral("HOSTADR"))->AsString();
                made->User = query->FieldByName(QStringLiteral("USERCODE"))->AsString();
                made->Password = UnscramblePassword(query->FieldByName(QStringLiteral("USERPSW"))->AsString());
                host = made.get();
                hosts.push_back(std::move(made));
            } else {
                host = found->get();
            }
            // Each station goes to the first of its hosts in the order of the tag names.
            const QString station = query->FieldByName(QStringLiteral("DAQCODE"))->AsString().toUpper();
            // With rows (S1, hostA) and (S1, hostB), S1 maps to hostA, though hostB is still in
            // the host list.
            if (!byStation.contains(station)) {
                byStation.insert(station, host);
            }
        }
        // Held only for the swap, not for the query. The old hosts are freed when the locals go,
        // after the unlock, so a host pointer must not be used once the lock is given up.
        QMutexLocker lock(&setup_.ForwardHosts->Lock);
        setup_.ForwardHosts->Hosts.swap(hosts);
        setup_.ForwardHosts->ByStation.swap(byStation);
        // Also set when no host was found, so an empty list counts as loaded.
        setup_.ForwardHosts->Loaded = true;
    } catch (...) {
    }
}
