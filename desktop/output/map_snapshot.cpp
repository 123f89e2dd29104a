/*
 * The map picture is taken from the screen widget itself: two labels are laid over the panel, the
 * panel is grabbed, and the result is written as JPEG. The labels live only as long as
 * SaveMapSnapshot runs.
 */
#include "desktop/output/map_snapshot.h"

#include <QDateTime>
#include <QImageWriter>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QScrollArea>
#include <memory>

#include "desktop/mainwindow/forms/main_form.h"

namespace {

// A label over the map: single border, tool-tip colours, centred in the panel's width.
std::unique_ptr<QLabel> SnapshotLabel(QWidget* panel, const QString& text, bool bold, int top) {
    // The panel is the parent, so the label is drawn with it; the unique_ptr deletes the label,
    // which also takes it off the panel.
    auto label = std::make_unique<QLabel>(QLatin1Char(' ') + text + QLatin1Char(' '), panel);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(1);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
    label->setPalette(palette);
    label->setAutoFillBackground(true);
    // Must follow the font and frame settings, because centring uses the final width: a label of
    // 200 in a panel of 800 starts at 300.
    label->adjustSize();
    label->move(panel->width() / 2 - label->width() / 2, top);
    label->show();
    label->raise();
    return label;
}

}  // namespace

QString LocationCaption(const TVardelMainForm& form) {
    QString caption = form.TitleLabel->text();
    if (!form.locationPath.isEmpty()) {
        caption += QStringLiteral(" (") + form.locationPath + QLatin1Char(')');
    }
    return caption;
}

bool SaveMapSnapshot(TVardelMainForm& form, const QString& fileName) {
    // The viewport covers just the visible part of the map, so what is scrolled away is not in the
    // picture.
    QWidget* panel = form.MapPanel->viewport();
    // With a caption 20 pixels high, the time label starts at 8 + 20 - 1 = 27.
    const auto caption = SnapshotLabel(panel, LocationCaption(form), true, 8);
    const QString now = QLocale(QLocale::English).toString(QDateTime::currentDateTime(),
                                                           QStringLiteral("d-MMM-yyyy hh:mm:ss"));
    // The borders overlap by one pixel.
    const auto time = SnapshotLabel(panel, now, false, caption->y() + caption->height() - 1);
    panel->repaint();
    const QPixmap picture = panel->grab(QRect(QPoint(0, 0), panel->size()));
    QImageWriter writer(fileName, "JPEG");
    writer.setQuality(90);
    return !picture.isNull() && writer.write(picture.toImage());
}
