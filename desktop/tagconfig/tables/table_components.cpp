/*
 * Fills two registries with factories for the table dialogs. An entry in DesktopDialogs() builds a
 * list on the stack for one request, runs it and returns its result. An entry in
 * LaunchableWindows() returns a heap window that has no owner widget and belongs to whoever asked
 * for it. Registering builds no dialog: each lambda runs only when its entry is used.
 */
#include "desktop/tagconfig/tables/table_components.h"

#include <QWidget>

#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "desktop/tagconfig/tables/cnv_table_prop_dlg.h"
#include "desktop/tagconfig/tables/name_table_prop_dlg.h"
#include "desktop/tagconfig/tables/tables_dlg.h"

namespace {

// The tables of the launcher's fixture database, one of each form and kind.
constexpr int kLaunchedPointTable = 1;
constexpr int kLaunchedScriptConversion = 2;
// Name tables and conversions are stored in separate tables, so this 1 and kLaunchedPointTable are
// different rows.
constexpr int kLaunchedStandardNames = 1;
constexpr int kLaunchedDiscreteNames = 2;
constexpr int kLaunchedFlagsNames = 3;

// TDialog needs a constructor taking an owner, the database and a table id. The id is captured by
// value because the lambda runs after this function has returned.
template <typename TDialog>
void RegisterLaunchedEditor(const char* name, int tableId) {
    LaunchableWindows().Register(QString::fromLatin1(name),
                                 [tableId](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
                                     return std::make_unique<TDialog>(nullptr, fixture.database, tableId);
                                 });
}

}  // namespace

void RegisterTableComponents() {
    // objectId is the pointer through which the list hands back the picked id; when it is null,
    // the list only manages tables.
    DesktopDialogs().Register(QStringLiteral("TCnvTablesDlg"), [](TDialogRequest& request) {
        TCnvTablesDlg dialog(request.owner, request.database, request.objectId);
        return DialogRunner().Exec(dialog);
    });
    DesktopDialogs().Register(QStringLiteral("TNameTablesDlg"), [](TDialogRequest& request) {
        TNameTablesDlg dialog(request.owner, request.database, request.objectId);
        return DialogRunner().Exec(dialog);
    });

    TWindowCatalog& catalog = LaunchableWindows();
    // The null table id opens the list for managing, so a double click edits the row instead of
    // picking it and closing.
    catalog.Register(QStringLiteral("conversion_tables"),
                     [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
                         return std::make_unique<TCnvTablesDlg>(nullptr, fixture.database, nullptr);
                     });
    catalog.Register(QStringLiteral("name_tables"),
                     [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
                         return std::make_unique<TNameTablesDlg>(nullptr, fixture.database, nullptr);
                     });
    RegisterLaunchedEditor<TCnvTablePropDlg>("conversion_table", kLaunchedPointTable);
    RegisterLaunchedEditor<TCnvTablePropDlg>("conversion_script", kLaunchedScriptConversion);
    RegisterLaunchedEditor<TNameTablePropDlg>("name_table_standard", kLaunchedStandardNames);
    RegisterLaunchedEditor<TNameTablePropDlg>("name_table_discrete", kLaunchedDiscreteNames);
    RegisterLaunchedEditor<TNameTablePropDlg>("name_table_flags", kLaunchedFlagsNames);
}
