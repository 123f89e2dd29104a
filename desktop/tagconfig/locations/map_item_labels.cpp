/*
 * Builds the label that stands for an item on the location map, with colours, alignment and size
 * chosen by the item's kind. MapLabelLookOf picks the look and NewMapItemLabel applies it. The
 * size is fixed for tags, fitted to the text for sub-locations and taken from the caller for the
 * other kinds.
 */
#include "desktop/tagconfig/locations/map_item_labels.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>

#include "desktop/tagconfig/map_items.h"

namespace {

struct TMapLabelLook {
    QColor text;
    QColor background;
    bool centred;
};

TMapLabelLook MapLabelLookOf(int kind) {
    const QColor grey(224, 224, 224);
    switch (kind) {
        case TMapItem::KindAsset:
            return {QColor(0, 0, 128), QColor(255, 255, 0), true};
        case TMapItem::KindChart:
            return {QColor(0, 0, 128), grey, true};
        case TMapItem::KindReport:
            return {QColor(0, 0, 0), grey, true};
        case TMapItem::KindTag:
            return {QColor(255, 255, 255), QColor(192, 192, 192), false};
        default:
            return {QColor(255, 255, 255), QColor(65, 105, 225), false};
    }
}

constexpr QSize kTagLabelSize(142, 42);
constexpr int kSubLocationLabelHeight = 22;

}  // namespace

QLabel* NewMapItemLabel(QWidget* parent, int kind, const QString& name, QSize frameSize) {
    auto* label = new QLabel(QLatin1Char(' ') + name + QLatin1Char(' '), parent);
    label->setObjectName(QStringLiteral("MapItemLabel"));
    // Otherwise Qt would guess the format and could read a name containing tags as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font(QStringLiteral("Arial"), 10);
    font.setBold(true);
    label->setFont(font);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(1);
    const TMapLabelLook look = MapLabelLookOf(kind);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, look.text);
    palette.setColor(QPalette::Window, look.background);
    label->setPalette(palette);
    // A child label does not paint its palette's Window colour unless this is on.
    label->setAutoFillBackground(true);
    label->setAlignment(look.centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    if (kind == TMapItem::KindTag) {
        label->resize(kTagLabelSize);
    } else if (kind == TMapItem::KindLocation) {
        label->resize(label->width(), kSubLocationLabelHeight);
        // This resize decides both dimensions. It must follow the font and frame settings, which
        // sizeHint takes into account.
        label->resize(label->sizeHint());
    } else {
        label->resize(frameSize);
    }
    return label;
}
