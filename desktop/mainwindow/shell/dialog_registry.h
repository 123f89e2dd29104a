#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "datastore/common/date_time.h"

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TLocationRight;
class TReportParameter;
class TVardelDatabase;

// What the window hands a dialog of another desktop library. Each dialog reads the
// fields its constructor takes and leaves the others alone.
struct TDialogRequest {
    QWidget* owner = nullptr;
    TVardelDatabase* database = nullptr;
    QTreeWidget* navTree = nullptr;
    QTreeWidgetItem* currentNode = nullptr;
    int locationId = 0;
    TDateTime periodStart = 0;
    TDateTime periodEnd = 0;
    // The window's grouping, view mode and the selected location's path ("a\\b\\c").
    int groupBy = 0;
    int viewMode = 0;
    QString locationPath;
    // The one flag a dialog takes: full rights (data editor), configuration only
    // (re-index), may change (tag data), restricted (asset properties).
    bool flag = false;
    // TBackupForm: 0 backup, 1 restore, 2 import, 3 clean up, 4 backup and compact.
    int mode = 0;
    // An id the dialog reads and may write back (tag, chart, report, parameter, table);
    // null opens a list for management.
    int* objectId = nullptr;
    QString fileName;
    const QStringList* dropList = nullptr;
    // Filled by the dialog: the check dialog's error text.
    QString statusText;
    // TReportTagSelectorDlg: the parameters it links (values written on OK), the
    // condition on TAGS handed to the tag picker, and the caller's caption.
    QList<TReportParameter*>* parameters = nullptr;
    QString filter;
    QString caption;
    // TDataEditorDlg: the signed-in user's rights per location (which tags take edits).
    const QList<TLocationRight*>* locationRights = nullptr;
};

// Creates the dialog, shows it modally (through DialogRunner) and frees it; returns the
// modal result (QDialog::Accepted for OK; TImportDlg returns kDialogYes after an import).
using TDialogShow = std::function<int(TDialogRequest&)>;
inline constexpr int kDialogYes = 6;

// The dialogs of the configuration, chart and report, and data tool libraries, by their
// class names ("TCheckDbDlg", "TUsersDlg", ...). Each library registers its own; the
// window offers the command in any case and says the dialog is not available yet while
// it is missing.
class TDialogRegistry {
public:
    void Register(const QString& name, TDialogShow show);
    void Unregister(const QString& name);
    bool Has(const QString& name) const;
    // -1 when the dialog is not registered.
    int Show(const QString& name, TDialogRequest& request) const;
    QStringList Names() const;

private:
    QList<QPair<QString, TDialogShow>> dialogs_;
};

TDialogRegistry& DesktopDialogs();

// "<title> is not available yet"
QString NotAvailableText(const QString& title);
