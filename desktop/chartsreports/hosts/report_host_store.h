#pragma once

#include <QList>
#include <QString>

class TVardelDatabase;

// One row of REPORTHOSTS as the host dialogs read and write it. `Password` is the plain
// password: the store scrambles it on the way in and unscrambles it on the way out.
struct TReportHostRow {
    int Id = 0;
    QString Name;
    int Type = 0;
    QString Address;
    QString UserName;  // the sender's e-mail address (SMTP hosts)
    QString UserCode;
    QString Password;
};

// The hosts list reads at most this many rows.
inline constexpr int kReportHostListCap = 10000;
// USERPSW holds at most this many characters, scrambled.
inline constexpr int kStoredHostPasswordLength = 64;

// Every host (id, name, address) in the database's order. A failing read returns the
// rows read so far.
QList<TReportHostRow> ListReportHosts(TVardelDatabase* database);
// The row of `id`; false when it cannot be read.
bool ReadReportHost(TVardelDatabase* database, int id, TReportHostRow* row);
// Writes the row in one transaction: under a new id when `row.Id` is 0 or less,
// otherwise in place of the old row under the same id. The login code and password go
// in only when entered, the e-mail address only for SMTP hosts. Returns the id written;
// throws EDatabaseError.
int SaveReportHost(TVardelDatabase* database, const TReportHostRow& row);
// Deletes the host; false with the database's message on a failure.
bool DeleteReportHost(TVardelDatabase* database, int id, QString* error);
