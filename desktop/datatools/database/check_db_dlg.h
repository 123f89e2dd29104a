#pragma once

#include <QStringList>

#include "desktop/datatools/database/timed_work_dialog.h"

class TVardelDatabase;

// "Checking database, please wait...": drops the retired tables and those of the drop
// list, then creates or upgrades every table of the schema. OK when the whole check
// succeeded; then Notice holds what the user should still be told (an administrator
// without password). After Cancel ErrorText holds the connection's error.
class TCheckDbDlg : public TTimedWorkDialog {
    Q_OBJECT
public:
    TCheckDbDlg(QWidget* owner, TVardelDatabase* connection, const QStringList* dropList);

    TVardelDatabase* Connection;
    const QStringList* DropList;
    QString ErrorText;
    QString Notice;

protected:
    bool RunWork() override;
};
