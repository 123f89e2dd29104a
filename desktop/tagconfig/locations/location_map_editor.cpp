#include "desktop/tagconfig/locations/location_map_editor.h"

#include <QColor>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/locations/map_item_labels.h"
#include "desktop/tagconfig/locations/map_item_rows.h"
#include "desktop/tagconfig/locations/positions_dlg.h"

namespace {

// The map's place in the form as designed: the form's margins are measured against it.
constexpr QSize kDesignMapSize(640, 480);

// A scroll box whose size hint is the designed map's, so the form's size hint shows
// the margins around the map.
class TMapScrollBox : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override { return kDesignMapSize; }
};

QComboBox* NewMapSizeBox(QWidget* parent, const char* name, const QStringList& choices) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(choices);
    box->lineEdit()->setMaxLength(4);
    box->setValidator(new QIntValidator(0, 9999, box));
    return box;
}

}  // namespace

TLocationMapEditor::TLocationMapEditor(QWidget* form, TVardelDatabase* database)
    : QWidget(form), form_(form), database_(database) {
    setObjectName(QStringLiteral("MapPage"));
    MapLabel = new QLabel(QStringLiteral("Location map with background picture (bmp, gif or jpg)"), this);
    theMap = new TMapScrollBox(this);
    theMap->setObjectName(QStringLiteral("theMap"));
    theMap->setWidgetResizable(false);
    mapCanvas = new QWidget;
    mapCanvas->setObjectName(QStringLiteral("mapCanvas"));
    mapCanvas->setAutoFillBackground(true);
    mapCanvas->setFixedSize(800, 600);
    theMap->setWidget(mapCanvas);
    theBck = new QLabel(mapCanvas);
    theBck->setObjectName(QStringLiteral("theBck"));
    theBck->setScaledContents(true);
    theBck->setGeometry(0, 0, 0, 0);
    theBck->hide();
    theBck->installEventFilter(this);
    theBck->setMouseTracking(true);

    SizeBox = new QGroupBox(QStringLiteral(" Map Size "), this);
    WidthEdit = NewMapSizeBox(SizeBox, "WidthEdit", {"480", "640", "800", "1024", "1280", "1600", "1920"});
    HeightEdit = NewMapSizeBox(SizeBox, "HeightEdit",
                               {"320", "480", "600", "720", "768", "960", "1024", "1080", "1200"});
    WidthEdit->setEditText(QStringLiteral("800"));
    HeightEdit->setEditText(QStringLiteral("600"));
    auto* sizeLayout = new QFormLayout(SizeBox);
    sizeLayout->addRow(QStringLiteral("Width"), WidthEdit);
    sizeLayout->addRow(QStringLiteral("Height"), HeightEdit);

    BckBox = new QGroupBox(QStringLiteral(" Background "), this);
    ColorBtn = NewNamedButton(BckBox, "ColorBtn", QStringLiteral("&Color"));
    LoadBtn = NewNamedButton(BckBox, "LoadBtn", QStringLiteral("&Load picture"));
    BlankBtn = NewNamedButton(BckBox, "BlankBtn", QStringLiteral("&Delete picture"));
    FitBtn = NewNamedButton(BckBox, "FitBtn", QStringLiteral("&Fit in Map"));
    ResetBtn = NewNamedButton(BckBox, "ResetBtn", QStringLiteral("&Original Size"));
    auto* backgroundLayout = new QVBoxLayout(BckBox);
    for (QPushButton* button : {ColorBtn, LoadBtn, BlankBtn, FitBtn, ResetBtn}) {
        backgroundLayout->addWidget(button);
    }
    PositionBtn = NewNamedButton(this, "PositionBtn", QStringLiteral("Item Positions"));
    XLab = new QLabel(QStringLiteral("Left:"), this);
    XPos = new QLabel(QStringLiteral("0"), this);
    YLab = new QLabel(QStringLiteral("Top:"), this);
    YPos = new QLabel(QStringLiteral("0"), this);
    XPos->setObjectName(QStringLiteral("XPos"));
    YPos->setObjectName(QStringLiteral("YPos"));
    auto* positionLayout = new QGridLayout;
    positionLayout->addWidget(XLab, 0, 0);
    positionLayout->addWidget(XPos, 0, 1);
    positionLayout->addWidget(YLab, 1, 0);
    positionLayout->addWidget(YPos, 1, 1);

    auto* side = new QVBoxLayout;
    side->addWidget(SizeBox);
    side->addWidget(BckBox);
    side->addWidget(PositionBtn);
    side->addLayout(positionLayout);
    side->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(theMap, 1);
    row->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MapLabel);
    layout->addLayout(row, 1);

    connect(ColorBtn, &QPushButton::clicked, this, &TLocationMapEditor::ColorBtnClick);
    connect(LoadBtn, &QPushButton::clicked, this, &TLocationMapEditor::LoadBtnClick);
    connect(BlankBtn, &QPushButton::clicked, this, &TLocationMapEditor::BlankBtnClick);
    connect(FitBtn, &QPushButton::clicked, this, &TLocationMapEditor::FitBtnClick);
    connect(ResetBtn, &QPushButton::clicked, this, &TLocationMapEditor::ResetBtnClick);
    connect(PositionBtn, &QPushButton::clicked, this, &TLocationMapEditor::PositionBtnClick);
    connect(WidthEdit, &QComboBox::editTextChanged, this, &TLocationMapEditor::SizeBoxChanged);
    connect(HeightEdit, &QComboBox::editTextChanged, this, &TLocationMapEditor::SizeBoxChanged);

    model_.Background().Control = theBck;
    ApplyMapColor();
    UpdatePictureButtons();
}

void TLocationMapEditor::TakeMargins(QSize formSizeHint) {
    margins_ = formSizeHint - kDesignMapSize;
}

void TLocationMapEditor::ReadMap(const TLocationRecord& record) {
    mapColor_ = record.mapColor;
    ApplyMapColor();
    model_.Background().X = record.jpgX;
    model_.Background().Y = record.jpgY;
    {
        const QSignalBlocker widthBlocker(WidthEdit);
        const QSignalBlocker heightBlocker(HeightEdit);
        WidthEdit->setEditText(record.mapRight < TLocationMapModel::kMinimumWidth
                                   ? QStringLiteral("800")
                                   : QString::number(record.mapRight));
        HeightEdit->setEditText(record.mapBottom < TLocationMapModel::kMinimumHeight
                                    ? QStringLiteral("600")
                                    : QString::number(record.mapBottom));
    }
    SetMapSize(record.mapRight, record.mapBottom);
    const QImage image = DecodeBackgroundJpeg(record.jpgFile);
    if (image.isNull()) {
        return;
    }
    picture_ = {record.jpgFile, image};
    theBck->setPixmap(QPixmap::fromImage(image));
    model_.ShowPicture(image.size(), QPoint(record.jpgX, record.jpgY),
                       QSize(record.jpgWidth, record.jpgHeight));
    theBck->resize(model_.ItemSize(0));
    theBck->show();
    PlaceMapItem(0);
}

void TLocationMapEditor::LoadItems(int locationId) {
    QStringList errors;
    const std::vector<TMapItemRow> rows = LoadMapItemRows(database_, locationId, &errors);
    for (const QString& error : errors) {
        Prompt().ShowMessage(this, error);
    }
    for (const TMapItemRow& row : rows) {
        QLabel* label = NewMapItemLabel(mapCanvas, row.kind, row.name, QSize(row.width, row.height));
        TMapItem& item = model_.Add(row.kind, row.id, row.name, row.x, row.y, label->size());
        item.Control = label;
        label->installEventFilter(this);
        label->setMouseTracking(true);
        label->show();
    }
}

void TLocationMapEditor::PlaceMapItems() {
    SyncScroll();
    for (int index = 0; index < model_.Count(); ++index) {
        PlaceMapItem(index);
    }
    UpdatePictureButtons();
}

void TLocationMapEditor::PlaceMapItem(int index) {
    SyncScroll();
    if (QWidget* control = model_.Item(index).Control) {
        // Controls lie on the whole map, which the scroll area moves.
        control->move(model_.ScreenPosition(index) + model_.scroll);
    }
}

void TLocationMapEditor::SetItemSize(int index, QSize size) {
    model_.SetItemSize(index, size);
    if (QWidget* control = model_.Item(index).Control) {
        control->resize(size);
    }
}

void TLocationMapEditor::SetMapSize(int width, int height) {
    const QScreen* screen = form_->screen() ? form_->screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize(width, height) + margins_ * 2;
    const std::optional<TLocationMapModel::TMapSizing> sizing =
        TLocationMapModel::MapSizing(width, height, margins_, screenSize);
    if (!sizing) {
        return;
    }
    const QSignalBlocker widthBlocker(WidthEdit);
    const QSignalBlocker heightBlocker(HeightEdit);
    if (sizing->width != width) {
        WidthEdit->setEditText(QString::number(sizing->width));
    }
    if (sizing->height != height) {
        HeightEdit->setEditText(QString::number(sizing->height));
    }
    form_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    form_->resize(sizing->form);
    form_->setMaximumSize(sizing->form);
    mapCanvas->setFixedSize(sizing->width, sizing->height);
}

void TLocationMapEditor::SizeBoxChanged() {
    SetMapSize(BoxNumber(WidthEdit), BoxNumber(HeightEdit));
}

int TLocationMapEditor::BoxNumber(const QComboBox* box) const {
    return box->currentText().trimmed().toInt();
}

bool TLocationMapEditor::LoadBackground(const QString& fileName) {
    TBackgroundPicture picture;
    QString error;
    if (!ReadBackgroundPicture(fileName, &picture, &error)) {
        Prompt().ShowMessage(this, QStringLiteral("Loading drawing failed!\nException: ") + error);
        UpdatePictureButtons();
        return false;
    }
    ShowBackground(picture);
    return true;
}

void TLocationMapEditor::ShowBackground(const TBackgroundPicture& picture) {
    picture_ = picture;
    theBck->setPixmap(QPixmap::fromImage(picture.image));
    model_.ShowPicture(picture.image.size(), theBck->pos(), picture.image.size());
    theBck->show();
    ResetBtnClick();
    // The labels lie above the picture.
    theBck->lower();
    UpdatePictureButtons();
}

void TLocationMapEditor::LoadBtnClick() {
    const QString fileName = Prompt().OpenFileName(
        this, QStringLiteral("Load map file"),
        QStringLiteral("JPG pictures (*.jpg);;GIF pictures (*.gif);;BMP pictures (*.bmp)"));
    if (!fileName.isEmpty()) {
        LoadBackground(fileName);
    }
}

void TLocationMapEditor::BlankBtnClick() {
    picture_ = {};
    theBck->clear();
    theBck->resize(0, 0);
    theBck->hide();
    model_.HidePicture();
    UpdatePictureButtons();
}

void TLocationMapEditor::ResetBtnClick() {
    if (theBck->isHidden()) {
        return;
    }
    model_.OriginalSize(BoxNumber(WidthEdit), BoxNumber(HeightEdit));
    ShowPicturePlacement();
}

void TLocationMapEditor::FitBtnClick() {
    if (theBck->isHidden()) {
        return;
    }
    model_.FitInMap(BoxNumber(WidthEdit), BoxNumber(HeightEdit));
    ShowPicturePlacement();
}

void TLocationMapEditor::ShowPicturePlacement() {
    ApplyScroll();
    theBck->resize(model_.ItemSize(0));
    PlaceMapItem(0);
}

void TLocationMapEditor::ColorBtnClick() {
    if (const std::optional<QColor> chosen = Prompt().ChooseColor(this, MapColour(mapColor_))) {
        mapColor_ = MapColourNumber(*chosen);
        ApplyMapColor();
    }
}

void TLocationMapEditor::PositionBtnClick() {
    SyncScroll();
    model_.Background().X = theBck->x();
    model_.Background().Y = theBck->y();
    TPositionsDlg dialog(this, *this);
    DialogRunner().Exec(dialog);
}

void TLocationMapEditor::FillRecord(TLocationRecord& record) {
    record.mapColor = mapColor_;
    record.mapRight = BoxNumber(WidthEdit);
    record.mapBottom = BoxNumber(HeightEdit);
    // The picture's control lies on the whole map: its place there is its left and
    // top plus the scroll position.
    record.jpgX = theBck->x();
    record.jpgY = theBck->y();
    const bool shown = !theBck->isHidden();
    record.jpgWidth = shown ? theBck->width() : 0;
    record.jpgHeight = shown ? theBck->height() : 0;
    record.jpgFile = shown ? picture_.jpeg : QByteArray();
}

void TLocationMapEditor::SyncScroll() {
    model_.scroll = QPoint(theMap->horizontalScrollBar()->value(), theMap->verticalScrollBar()->value());
}

void TLocationMapEditor::ApplyScroll() {
    theMap->horizontalScrollBar()->setValue(model_.scroll.x());
    theMap->verticalScrollBar()->setValue(model_.scroll.y());
}

void TLocationMapEditor::ShowPosition(QPoint position) {
    XPos->setText(QString::number(position.x()));
    YPos->setText(QString::number(position.y()));
}

void TLocationMapEditor::UpdatePictureButtons() {
    const bool shown = !theBck->isHidden();
    for (QPushButton* button : {BlankBtn, FitBtn, ResetBtn}) {
        button->setEnabled(shown);
    }
}

void TLocationMapEditor::ApplyMapColor() {
    QPalette palette = mapCanvas->palette();
    palette.setColor(QPalette::Window, MapColour(mapColor_));
    mapCanvas->setPalette(palette);
}

int TLocationMapEditor::IndexOfControl(const QObject* control) const {
    for (int index = 0; index < model_.Count(); ++index) {
        if (model_.Item(index).Control == control) {
            return index;
        }
    }
    return -1;
}

// Labels and the picture follow the mouse between press and release (a drag in place,
// without a drop step: the position is taken as it moves).
bool TLocationMapEditor::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
        return QWidget::eventFilter(watched, event);
    }
    const int index = IndexOfControl(watched);
    if (index < 0) {
        return QWidget::eventFilter(watched, event);
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint inControl = mouse->position().toPoint();
    SyncScroll();
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        dragging_ = index;
        model_.StartDrag(inControl);
        XLab->setText(QStringLiteral("Left:"));
        YLab->setText(QStringLiteral("Top:"));
        return true;
    }
    if (type == QEvent::MouseButtonRelease) {
        dragging_ = -1;
        return true;
    }
    if (dragging_ == index && (mouse->buttons() & Qt::LeftButton)) {
        const QPoint visible = model_.ScreenPosition(index) + inControl + QPoint(1, 1);
        const QPoint screen = model_.DragOver(index, visible);
        model_.Item(index).Control->move(screen + model_.scroll);
        const TMapItem& item = model_.Item(index);
        ShowPosition(QPoint(static_cast<int>(item.X), static_cast<int>(item.Y)));
        return true;
    }
    ShowPosition(model_.CursorMapPosition(index, inControl));
    return false;
}
