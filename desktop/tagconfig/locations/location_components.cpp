#include "desktop/tagconfig/locations/location_components.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QTabWidget>
#include <QTreeWidgetItem>

#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "desktop/tagconfig/locations/location_map_editor.h"
#include "desktop/tagconfig/locations/obj_prop_dlg.h"
#include "desktop/tagconfig/locations/positions_dlg.h"

namespace {

// The launched dialogs' tree node lives as long as the launcher.
QTreeWidgetItem* LaunchedLocationNode(int locationId) {
    static QTreeWidgetItem node;
    node.setText(0, QStringLiteral("Location %1").arg(locationId));
    node.setData(0, Qt::UserRole, locationId);
    return &node;
}

// A drawn site plan as the launcher's background picture.
TBackgroundPicture LaunchedSitePlan() {
    QImage image(960, 640, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor(214, 232, 214));
    sky.setColorAt(1, QColor(170, 200, 170));
    painter.fillRect(image.rect(), sky);
    painter.setPen(QPen(QColor(60, 90, 140), 14));
    painter.drawLine(40, 560, 920, 420);
    painter.setPen(QPen(Qt::darkGray, 4));
    painter.setBrush(QColor(235, 225, 200));
    painter.drawRect(120, 120, 260, 180);
    painter.drawEllipse(560, 140, 200, 200);
    painter.end();
    TBackgroundPicture picture;
    picture.image = image;
    QBuffer buffer(&picture.jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return picture;
}

std::unique_ptr<TObjPropDlg> LaunchedLocationDialog(const TLaunchFixture& fixture, bool withPicture) {
    auto dialog =
        std::make_unique<TObjPropDlg>(nullptr, fixture.database, LaunchedLocationNode(fixture.locationId));
    if (withPicture) {
        dialog->mapEditor->ShowBackground(LaunchedSitePlan());
        dialog->mapEditor->FitBtnClick();
        dialog->pages->setCurrentWidget(dialog->mapEditor);
    }
    return dialog;
}

}  // namespace

void RegisterLocationComponents() {
    DesktopDialogs().Register(QStringLiteral("TObjPropDlg"), [](TDialogRequest& request) {
        TObjPropDlg dialog(request.owner, request.database, request.currentNode);
        return DialogRunner().Exec(dialog);
    });
    TWindowCatalog& catalog = LaunchableWindows();
    catalog.Register(QStringLiteral("location_properties"),
                     [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
                         return LaunchedLocationDialog(fixture, false);
                     });
    catalog.Register(QStringLiteral("location_map"),
                     [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
                         return LaunchedLocationDialog(fixture, true);
                     });
    catalog.Register(QStringLiteral("map_item_positions"),
                     [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
                         std::unique_ptr<TObjPropDlg> location = LaunchedLocationDialog(fixture, true);
                         auto positions = std::make_unique<TPositionsDlg>(nullptr, *location->mapEditor);
                         // The location dialog goes with the positions dialog that edits its items.
                         location.release()->setParent(positions.get(), Qt::Window);
                         return positions;
                     });
}
