/*
 * Runs the database check as the work of a timed dialog: RunWork hands on the connection and drop
 * list, collects the notice and, on failure, copies the connection's last error; without a
 * connection it fails with no text.
 */
#include "desktop/datatools/database/check_db_dlg.h"

#include "datastore/schema/database_check.h"
#include "datastore/sql/connection.h"

TCheckDbDlg::TCheckDbDlg(QWidget* owner, TVardelDatabase* connection, const QStringList* dropList)
    : TTimedWorkDialog(owner, QStringLiteral("Checking database, please wait...")),
      Connection(connection),
      DropList(dropList) {
    setObjectName(QStringLiteral("CheckDbDlg"));
}

bool TCheckDbDlg::RunWork() {
    ErrorText.clear();
    Notice.clear();
    if (!Connection) {
        return false;
    }
    const bool ok = CheckDatabase(Connection, DropList, &Notice);
    if (!ok) {
        ErrorText = Connection->LastError;
    }
    return ok;
}
