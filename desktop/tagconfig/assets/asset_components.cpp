/*
 * Makes the asset properties dialog available in two ways. The main window requests it by name and
 * gets a modal run with the request's values, while the launcher gets an unowned window for one of
 * two fixed assets. Both ways have to supply storage for the name and description that lives at
 * least as long as the dialog.
 */
#include "desktop/tagconfig/assets/asset_components.h"

#include <QWidget>
#include <memory>

#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "desktop/tagconfig/assets/asset_prop_dlg.h"

namespace {

// The launched dialogs' name and description outputs live as long as the launcher.
struct TLaunchedAssetTexts {
    QString name;
    QString description;
};

// Both launchable windows write into this one pair, which is created on first use.
TLaunchedAssetTexts& LaunchedAssetTexts() {
    static TLaunchedAssetTexts texts;
    return texts;
}

// Only the asset id is fixed at registration; the database and location come from the fixture at
// launch.
TWindowFactory AssetPropertiesWindow(int assetId) {
    return [assetId](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        TLaunchedAssetTexts& texts = LaunchedAssetTexts();
        return std::make_unique<TAssetPropDlg>(nullptr, fixture.database, assetId, fixture.locationId,
                                               &texts.name, &texts.description, false);
    };
}

}  // namespace

void RegisterAssetPropertiesComponents() {
    // The window re-reads name and description from the saved row: the texts stay here.
    DesktopDialogs().Register(QStringLiteral("TAssetPropDlg"), [](TDialogRequest& request) {
        QString name;
        QString description;
        // A request without an object id is passed on as id 0.
        TAssetPropDlg dialog(request.owner, request.database, request.objectId ? *request.objectId : 0,
                             request.locationId, &name, &description, request.flag);
        return DialogRunner().Exec(dialog);
    });
    TWindowCatalog& catalog = LaunchableWindows();
    catalog.Register(QStringLiteral("asset_properties"), AssetPropertiesWindow(kLaunchedPictureAssetId));
    catalog.Register(QStringLiteral("asset_properties_shared"),
                     AssetPropertiesWindow(kLaunchedSharedAssetId));
}
