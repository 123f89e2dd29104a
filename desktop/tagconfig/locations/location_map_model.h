#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/tagconfig/locations/location_record.h"
#include "desktop/tagconfig/map_items.h"

// The geometry of the location map editor, without widgets: the items with their
// positions in map coordinates (pixels from the map's top left corner, whatever the
// scroll position) and their sizes, the scroll position, the background picture's
// place, and the arithmetic of sizing, fitting and dragging. Item 0 is the background.
class TLocationMapModel {
public:
    static constexpr int kMinimumWidth = 480;
    static constexpr int kMinimumHeight = 320;
    // Pixels the form keeps free of the screen's edges.
    static constexpr int kScreenSpare = 4;

    TLocationMapModel();

    TMapItem& Add(int kind, int id, const QString& name, double x, double y, QSize size);
    int Count() const { return static_cast<int>(items_.size()); }
    TMapItem& Item(int index) const { return *items_[index]; }
    TMapItem& Background() const { return Item(0); }
    // -1 when the item is not in the list.
    int IndexOf(const TMapItem* item) const;
    QSize ItemSize(int index) const { return sizes_[index]; }
    void SetItemSize(int index, QSize size) { sizes_[index] = size; }

    // Where an item's control stands in the visible part of the map: its position
    // less the scroll position, truncated towards zero.
    QPoint ScreenPosition(int index) const;

    // The background picture: shown at the background item's position with the
    // background item's size; `pictureSize` is the picture's own size.
    void ShowPicture(QSize ownSize, QPoint position, QSize shownSize);
    void HidePicture();
    bool PictureShown() const { return pictureShown_; }
    QSize PictureSize() const { return pictureSize_; }
    // The picture at its own size, centred in a map of the given size, never left of
    // or above the map's corner; the map scrolled to its corner.
    void OriginalSize(int mapWidth, int mapHeight);
    // The picture scaled to fit the map, centred; the map scrolled to its corner.
    void FitInMap(int mapWidth, int mapHeight);

    // The map size shown for the numbers in the size boxes, and the form's size for
    // it: nothing for a size of 0 or less; at least 480 x 320; the form no larger than
    // the screen less 4 pixels.
    struct TMapSizing {
        int width = 0;
        int height = 0;
        QSize form;
    };
    static std::optional<TMapSizing> MapSizing(int width, int height, QSize formMargins, QSize screen);

    // A drag: the grab offset is the cursor's place within the control plus 1.
    void StartDrag(QPoint inControl);
    // The dragged control follows the point (in the visible part of the map, as the
    // control's left and top plus 1 plus the cursor's place in it); the item takes
    // the map position. Returns the control's new screen position.
    QPoint DragOver(int index, QPoint visiblePoint);
    // The map position under the cursor over a control.
    QPoint CursorMapPosition(int index, QPoint inControl) const;

    // Every item but the background, as its row stores it.
    std::vector<TMapItemPlacement> Placements() const;

    QPoint scroll;

private:
    std::vector<std::unique_ptr<TMapItem>> items_;
    std::vector<QSize> sizes_;
    bool pictureShown_ = false;
    QSize pictureSize_;
    QPoint grab_;
};

// Map colours are stored as numbers with red in the low byte.
class QColor;
QColor MapColour(int number);
int MapColourNumber(const QColor& colour);
