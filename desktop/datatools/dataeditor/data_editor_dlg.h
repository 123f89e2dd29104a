#pragma once

#include <QDialog>
#include <QList>
#include <memory>

#include "desktop/datatools/dataeditor/data_editor_lists.h"
#include "desktop/datatools/dataeditor/zoom_window.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTreeWidget;
class QXYSeries;
class TDataEditorChart;
class TLocationRight;
class TVardelDatabase;

// "Visual Data Editor": the history of a location's tags on a chart, edited point by
// point or by range against a hand-drawn base line or a reference tag. Edits are saved
// per tag when the user agrees on closing or on removing the tag.
class TDataEditorDlg : public QDialog {
    Q_OBJECT
public:
    TDataEditorDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree, int locationId,
                   double periodStart, double periodEnd, bool fullRights,
                   const QList<TLocationRight*>* locationRights = nullptr);
    ~TDataEditorDlg() override;

    // Controls, public for tests.
    QComboBox* RefBox;
    QPushButton* RefDelBtn;
    QPushButton* RefAddBtn;
    QListWidget* TagBox;
    QPushButton* TagDelBtn;
    QPushButton* TagAddBtn;
    QLabel* CursorTimeLab;
    QLineEdit* CursorValueEdit;
    QGroupBox* PointBox;
    QLabel* TimeLab;
    QLineEdit* ValueEdit;
    QRadioButton* SingleModeRB;
    QRadioButton* RangeModeRB;
    QPushButton *DelAboveBtn, *DelBelowBtn, *FollowBtn, *ReplaceBtn, *MergeBtn, *RestoreBtn;
    QPushButton *ZoomInValBtn, *ZoomOutValBtn, *ZoomOrgValBtn, *ZoomInTimeBtn, *ZoomOutTimeBtn, *ZoomOrgTimeBtn;
    QScrollBar* TimeScroll;
    QScrollBar* ValScroll;
    QPushButton* CancelBtn;
    QPushButton* CloseBtn;
    TDataEditorChart* DataChart;

    TDataEditorLists Lists;
    std::unique_ptr<TDataEditorTag> BaseLineTag;
    TDataEditorTag* DataTag = nullptr;
    TDataEditorTag* ReferenceTag = nullptr;
    TDataEditorTag* ActiveTag = nullptr;
    TDataEditorPoint* SelectedPoint = nullptr;
    int SelectedIndex = -1;
    bool Dragging = false;
    TZoomWindow TimeZoom;
    TZoomWindow ValueZoom;

    void TagBoxClick();
    void RefBoxChange();
    void TagAddBtnClick();
    void RefAddBtnClick();
    void TagDelBtnClick();
    void RefDelBtnClick();
    void SingleModeRBClick();
    void CloseBtnClick();
    void UpdateOperationButtons();
    void ShowSelectedPoint();
    void SelectPoint(int index);
    // Adds a point at a position of the chart's view (shift-click, Shift+Insert).
    void AddPointAtMouse(const QPoint& viewportPoint);
    void DataChartMouseUp(const QPoint& viewportPoint, Qt::KeyboardModifiers modifiers);
    void ZoomInValBtnClick();
    void ZoomOutValBtnClick();
    void ZoomOrgValBtnClick();
    void ZoomInTimeBtnClick();
    void ZoomOutTimeBtnClick();
    void ZoomOrgTimeBtnClick();
    void TimeScrollChange();
    void ValScrollChange();
    // The operation buttons: 1 delete above, 2 delete below, 3 follow the base line,
    // 4 follow the reference, 5 merge, 6 restore.
    void RunOperation(int operation);
    double OperationStart(QXYSeries* series = nullptr) const;
    double OperationEnd(QXYSeries* series = nullptr) const;

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildLayout();
    void FormCreate();
    bool FormCloseQuery();
    bool SaveTag(TDataEditorTag& tag);
    void FillBox();
    void AddPicked(bool reference);
    TDataEditorEntry* TagEntry();
    void SetValueFormat(QXYSeries* series, int decimals);
    QString FormatTime(double time) const;
    QString FormatValue(double value, int decimals) const;
    void MoveSnapTo(double time);
    void PlaceRangeBands();
    void KeyNavigate(int direction);
    void DeleteSelected();
    // The active tag's point shown at a chart time (the chart keeps times to the millisecond).
    TDataEditorPoint* ModelPointAt(double time);

    TVardelDatabase* connection_;
    QTreeWidget* locationTree_;
    int locationId_;
    int pickerLocationId_;
    double periodStart_;
    double periodEnd_;
    bool fullRights_;
    bool closing_ = false;
};
