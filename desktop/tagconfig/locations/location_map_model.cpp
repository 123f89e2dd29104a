/*
 * Keeps the map's geometry as two parallel lists, the items and their sizes, plus one scroll
 * position that converts between map and screen coordinates. Positions are held in map
 * coordinates, so scrolling leaves them untouched. The constructor fills slot 0, and the picture
 * methods write their results there. StartDrag must run before DragOver, which subtracts the
 * offset it saved.
 */
#include "desktop/tagconfig/locations/location_map_model.h"

#include <QColor>
#include <algorithm>
#include <cmath>

TLocationMapModel::TLocationMapModel() {
    Add(TMapItem::KindBackground, 0, QStringLiteral("Background"), 0, 0, QSize(0, 0));
}

// Items sit behind unique_ptr, so the returned reference stays valid while the list grows. Both
// lists must grow together, because one index serves both.
TMapItem& TLocationMapModel::Add(int kind, int id, const QString& name, double x, double y, QSize size) {
    auto item = std::make_unique<TMapItem>(kind, id, name);
    item->X = x;
    item->Y = y;
    items_.push_back(std::move(item));
    sizes_.push_back(size);
    return *items_.back();
}

int TLocationMapModel::IndexOf(const TMapItem* item) const {
    for (int index = 0; index < Count(); ++index) {
        if (items_[index].get() == item) {
            return index;
        }
    }
    return -1;
}

QPoint TLocationMapModel::ScreenPosition(int index) const {
    const TMapItem& item = Item(index);
    return QPoint(static_cast<int>(std::trunc(item.X - scroll.x())),
                  static_cast<int>(std::trunc(item.Y - scroll.y())));
}

void TLocationMapModel::ShowPicture(QSize ownSize, QPoint position, QSize shownSize) {
    pictureShown_ = true;
    pictureSize_ = ownSize;
    Background().X = position.x();
    Background().Y = position.y();
    sizes_[0] = shownSize;
}

void TLocationMapModel::HidePicture() {
    pictureShown_ = false;
    // A default QSize counts as empty, which makes a later FitInMap return before it scales
    // anything.
    pictureSize_ = QSize();
    sizes_[0] = QSize(0, 0);
}

void TLocationMapModel::OriginalSize(int mapWidth, int mapHeight) {
    scroll = QPoint();
    sizes_[0] = pictureSize_;
    Background().X = std::max(0, (mapWidth - pictureSize_.width()) / 2);
    Background().Y = std::max(0, (mapHeight - pictureSize_.height()) / 2);
}

void TLocationMapModel::FitInMap(int mapWidth, int mapHeight) {
    if (pictureSize_.isEmpty()) {
        return;
    }
    scroll = QPoint();
    // A 1600 x 900 picture in an 800 x 600 map gives min(0.5, 0.67) = 0.5, so 800 x 450 at (0,
    // 75). A picture smaller than the map is enlarged.
    const double scale = std::min(static_cast<double>(mapWidth) / pictureSize_.width(),
                                  static_cast<double>(mapHeight) / pictureSize_.height());
    const QSize fitted(static_cast<int>(pictureSize_.width() * scale),
                       static_cast<int>(pictureSize_.height() * scale));
    sizes_[0] = fitted;
    Background().X = (mapWidth - fitted.width()) / 2;
    Background().Y = (mapHeight - fitted.height()) / 2;
}

std::optional<TLocationMapModel::TMapSizing> TLocationMapModel::MapSizing(int width, int height,
                                                                          QSize formMargins, QSize screen) {
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    TMapSizing sizing;
    sizing.width = std::max(width, kMinimumWidth);
    sizing.height = std::max(height, kMinimumHeight);
    // Only the form is cut to the screen: 300 x 900 with margins of 200 x 100 on a 1024 x 768
    // screen gives a 480 x 900 map in a 680 x 764 form.
    sizing.form = QSize(std::min(sizing.width + formMargins.width(), screen.width() - kScreenSpare),
                        std::min(sizing.height + formMargins.height(), screen.height() - kScreenSpare));
    return sizing;
}

void TLocationMapModel::StartDrag(QPoint inControl) {
    grab_ = inControl + QPoint(1, 1);
}

QPoint TLocationMapModel::DragOver(int index, QPoint visiblePoint) {
    // Pressing at (10, 5) saves (11, 6). A control at (100, 50) then gets the point (111, 56) and
    // starts without a jump; with a scroll of (200, 0) its X is stored as 300.
    const QPoint screen = visiblePoint - grab_;
    Item(index).X = screen.x() + scroll.x();
    Item(index).Y = screen.y() + scroll.y();
    return screen;
}

QPoint TLocationMapModel::CursorMapPosition(int index, QPoint inControl) const {
    return inControl + ScreenPosition(index) + scroll + QPoint(1, 1);
}

std::vector<TMapItemPlacement> TLocationMapModel::Placements() const {
    std::vector<TMapItemPlacement> placements;
    for (int index = 1; index < Count(); ++index) {
        const TMapItem& item = Item(index);
        placements.push_back(
            {item.Kind, item.Id, item.X, item.Y, sizes_[index].width(), sizes_[index].height()});
    }
    return placements;
}

QColor MapColour(int number) {
    return QColor(number & 0xFF, (number >> 8) & 0xFF, (number >> 16) & 0xFF);
}

int MapColourNumber(const QColor& colour) {
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}
