#pragma once

#include "desktop/datatools/database/timed_work_dialog.h"

class TVardelDatabase;

// "Recreating indices, please wait...": re-creates the indexes of the schema (only the
// configuration tables' when ConfigurationOnly). After Cancel the reason is in the
// connection's LastError.
class TReindexDbDlg : public TTimedWorkDialog {
    Q_OBJECT
public:
    TReindexDbDlg(QWidget* owner, TVardelDatabase* connection, bool configurationOnly);

    TVardelDatabase* Connection;
    bool ConfigurationOnly;

protected:
    bool RunWork() override;
};
