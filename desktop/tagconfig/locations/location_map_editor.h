#pragma once

#include <QWidget>
#include <vector>

#include "desktop/tagconfig/locations/background_picture.h"
#include "desktop/tagconfig/locations/location_map_model.h"
#include "desktop/tagconfig/locations/location_record.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class TVardelDatabase;

// The "Map" page of the location properties dialog: the location's map with its
// size, colour and background picture, and a label for every asset, chart, report,
// tag and sub-location of the location, which the user drags (or places exactly in
// the positions dialog). Nothing is stored here: the dialog's OK takes the map
// columns (FillRecord) and the positions (Placements).
class TLocationMapEditor : public QWidget {
    Q_OBJECT
public:
    // `form` is the dialog, which SetMapSize sizes to the map.
    TLocationMapEditor(QWidget* form, TVardelDatabase* database);

    QScrollArea* theMap = nullptr;
    QWidget* mapCanvas = nullptr;  // the whole map; the scroll area shows part of it
    QLabel* theBck = nullptr;
    QLabel* MapLabel = nullptr;
    QGroupBox* SizeBox = nullptr;
    QComboBox* WidthEdit = nullptr;
    QComboBox* HeightEdit = nullptr;
    QGroupBox* BckBox = nullptr;
    QPushButton* ColorBtn = nullptr;
    QPushButton* LoadBtn = nullptr;
    QPushButton* BlankBtn = nullptr;
    QPushButton* FitBtn = nullptr;
    QPushButton* ResetBtn = nullptr;
    QPushButton* PositionBtn = nullptr;
    QLabel* XLab = nullptr;
    QLabel* XPos = nullptr;
    QLabel* YLab = nullptr;
    QLabel* YPos = nullptr;

    // The form's size less that of a 640 x 480 map, from the form's size hint.
    void TakeMargins(QSize formSizeHint);
    // The map columns of an existing row: colour, size and picture.
    void ReadMap(const TLocationRecord& record);
    // A label for every item of the location.
    void LoadItems(int locationId);
    // Every control at its item's position; the picture buttons follow the picture.
    void PlaceMapItems();
    void PlaceMapItem(int index);
    // Shows the map at the size (at least 480 x 320) and sizes the form to it, within
    // the screen; a size of 0 or less changes nothing.
    void SetMapSize(int width, int height);
    // Reads a picture file as the background; false after telling the user why.
    bool LoadBackground(const QString& fileName);
    // The same from picture data already in memory (the launcher's sample).
    void ShowBackground(const TBackgroundPicture& picture);

    void LoadBtnClick();
    void BlankBtnClick();
    void ResetBtnClick();
    void FitBtnClick();
    void ColorBtnClick();
    void PositionBtnClick();

    // The map columns as the row stores them.
    void FillRecord(TLocationRecord& record);
    std::vector<TMapItemPlacement> Placements() const { return model_.Placements(); }

    TLocationMapModel& Model() { return model_; }
    int MapColor() const { return mapColor_; }
    // Sets an item's size and its control's.
    void SetItemSize(int index, QSize size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SyncScroll();
    void ApplyScroll();
    // The picture at the model's place and size, the map at the model's scroll.
    void ShowPicturePlacement();
    void ShowPosition(QPoint position);
    void UpdatePictureButtons();
    void ApplyMapColor();
    void SizeBoxChanged();
    int IndexOfControl(const QObject* control) const;
    int BoxNumber(const QComboBox* box) const;

    TLocationMapModel model_;
    QWidget* form_;
    TVardelDatabase* database_;
    QSize margins_;
    TBackgroundPicture picture_;
    int mapColor_ = 16777215;
    int dragging_ = -1;
};
