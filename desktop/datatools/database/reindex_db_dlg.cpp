/*
 * Re-creates the schema's indexes behind a title-only dialog: the constructor keeps the connection
 * and scope, and RunWork, called by the base class once the window is shown, passes both on.
 */
#include "desktop/datatools/database/reindex_db_dlg.h"

#include "datastore/schema/database_reindex.h"

TReindexDbDlg::TReindexDbDlg(QWidget* owner, TVardelDatabase* connection, bool configurationOnly)
    : TTimedWorkDialog(owner, QStringLiteral("Recreating indices, please wait...")),
      Connection(connection),
      ConfigurationOnly(configurationOnly) {
    setObjectName(QStringLiteral("ReindexDbDlg"));
}

bool TReindexDbDlg::RunWork() {
    // A null connection counts as failure, so the dialog ends with Rejected.
    return Connection && ReindexDatabase(Connection, ConfigurationOnly);
}
