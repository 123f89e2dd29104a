/*
 * Lets the user choose a tag and a reference, change the tag's points in a chart and save them on
 * leaving. Lists owns the tags; DataTag, ReferenceTag and ActiveTag only borrow them, or the base
 * line's own tag, and have to be reset when an entry is removed. Selecting an entry fills the
 * chart series, the limit bands and the button states. The operation mode decides whether the
 * mouse works on the tag's points or on the base line's anchors. OK, Cancel and the window's close
 * button all pass FormCloseQuery before the dialog closes.
 */
#include "desktop/datatools/dataeditor/data_editor_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScatterSeries>
#include <QScrollBar>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "datastore/sql/connection.h"
#include "desktop/datatools/dataeditor/data_editor_chart.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/pickers/tag_selector_dlg.h"

TDataEditorDlg::TDataEditorDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree,
                               int locationId, double periodStart, double periodEnd, bool fullRights,
                               const QList<TLocationRight*>* locationRights)
    : QDialog(owner),
      Lists(connection, locationId, periodStart, periodEnd, fullRights, locationRights),
      connection_(connection),
      locationTree_(locationTree),
      locationId_(locationId),
      pickerLocationId_(locationId),
      periodStart_(periodStart),
      periodEnd_(periodEnd),
      fullRights_(fullRights) {
    setObjectName(QStringLiteral("TDataEditorDlg"));
    setWindowTitle(QStringLiteral("Visual Data Editor"));
    setFont(QFont(QStringLiteral("Arial")));
    resize(1000, 547);
    // The widgets must exist before FormCreate, which loads the lists and fills them in.
    BuildLayout();
    FormCreate();
}

TDataEditorDlg::~TDataEditorDlg() = default;

void TDataEditorDlg::BuildLayout() {
    // Auto-default is off, so that Enter in the dialog does not press one of these buttons.
    auto button = [](const QString& text, bool enabled) {
        auto* b = new QPushButton(text);
        b->setEnabled(enabled);
        b->setAutoDefault(false);
        return b;
    };
    DataChart = new TDataEditorChart(this);
    RefBox = new QComboBox;
    RefDelBtn = button(QStringLiteral("Remove"), false);
    RefAddBtn = button(QStringLiteral("Add"), false);
    TagBox = new QListWidget;
    TagDelBtn = button(QStringLiteral("Remove"), false);
    TagAddBtn = button(QStringLiteral("Add"), false);
    CursorTimeLab = new QLabel(QStringLiteral("01/02/2007"));
    CursorValueEdit = new QLineEdit(QStringLiteral("0.0"));
    CursorValueEdit->setReadOnly(true);
    CursorValueEdit->setEnabled(false);
    TimeLab = new QLabel(QStringLiteral("01/02/2007"));
    ValueEdit = new QLineEdit(QStringLiteral("0.0"));
    ValueEdit->setReadOnly(true);
    ValueEdit->setEnabled(false);
    SingleModeRB = new QRadioButton(QStringLiteral("Single point"));
    SingleModeRB->setChecked(true);
    // The doubled ampersand shows as a single one; a lone one would mark a shortcut key.
    RangeModeRB = new QRadioButton(
        QStringLiteral("Range of values (Range is determined by the start && end time of the 'Base line') "));
    DelAboveBtn = button(QStringLiteral("Delete above base line"), false);
    DelBelowBtn = button(QStringLiteral("Delete below base line"), false);
    FollowBtn = button(QStringLiteral("Follow base line"), false);
    ReplaceBtn = button(QStringLiteral("Follow reference"), false);
    MergeBtn = button(QStringLiteral("Merge from reference"), false);
    RestoreBtn = button(QStringLiteral("Restore from original"), false);
    ZoomInValBtn = button(QStringLiteral("+"), true);
    ZoomOutValBtn = button(QStringLiteral("-"), false);
    ZoomOrgValBtn = button(QStringLiteral("="), true);
    ZoomInTimeBtn = button(QStringLiteral("+"), true);
    ZoomOutTimeBtn = button(QStringLiteral("-"), false);
    ZoomOrgTimeBtn = button(QStringLiteral("="), true);
    TimeScroll = new QScrollBar(Qt::Horizontal);
    ValScroll = new QScrollBar(Qt::Vertical);
    // Both bars have the fixed range of TZoomWindow, whatever the data's times and values are; the
    // zoom objects translate the position.
    for (QScrollBar* bar : {TimeScroll, ValScroll}) {
        bar->setPageStep(10);
        bar->setRange(0, TZoomWindow::kPage);
    }
    CancelBtn = button(QStringLiteral("&Cancel"), true);
    CloseBtn = button(QStringLiteral("&OK"), true);

    auto* valueColumn = new QVBoxLayout;
    for (QPushButton* b : {ZoomInValBtn, ZoomOutValBtn, ZoomOrgValBtn}) {
        b->setFixedWidth(24);
        valueColumn->addWidget(b);
    }
    valueColumn->addWidget(ValScroll, 1);
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(TimeScroll, 1);
    for (QPushButton* b : {ZoomOrgTimeBtn, ZoomOutTimeBtn, ZoomInTimeBtn}) {
        b->setFixedWidth(24);
        timeRow->addWidget(b);
    }
    auto* OperationBox = new QGroupBox(QStringLiteral("Operation mode : "));
    auto* operations = new QGridLayout(OperationBox);
    operations->addWidget(SingleModeRB, 0, 0);
    operations->addWidget(RangeModeRB, 0, 1, 1, 3);
    int column = 0;
    for (QPushButton* b : {DelAboveBtn, DelBelowBtn, FollowBtn, ReplaceBtn, MergeBtn, RestoreBtn}) {
        // Three buttons to a row, starting in grid column 1 below the radio buttons: the fourth
        // has column 3 and so lands in row 2, column 1.
        operations->addWidget(b, 1 + column / 3, column % 3 + 1);
        ++column;
    }
    auto* chartArea = new QGridLayout;
    chartArea->addLayout(valueColumn, 0, 0);
    chartArea->addWidget(DataChart, 0, 1);
    chartArea->addLayout(timeRow, 1, 1);
    chartArea->addWidget(OperationBox, 2, 0, 1, 2);

    auto* CursorBox = new QGroupBox(QStringLiteral("Cursor "));
    auto* cursorLayout = new QVBoxLayout(CursorBox);
    cursorLayout->addWidget(CursorTimeLab);
    cursorLayout->addWidget(CursorValueEdit);
    PointBox = new QGroupBox(QStringLiteral("Data line point "));
    auto* pointLayout = new QVBoxLayout(PointBox);
    pointLayout->addWidget(TimeLab);
    pointLayout->addWidget(ValueEdit);
    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("Reference Tag")));
    side->addWidget(RefBox);
    auto* refButtons = new QHBoxLayout;
    refButtons->addWidget(RefDelBtn);
    refButtons->addWidget(RefAddBtn);
    side->addLayout(refButtons);
    side->addWidget(new QLabel(QStringLiteral("Tag to edit")));
    side->addWidget(TagBox, 1);
    auto* tagButtons = new QHBoxLayout;
    tagButtons->addWidget(TagDelBtn);
    tagButtons->addWidget(TagAddBtn);
    side->addLayout(tagButtons);
    side->addWidget(CursorBox);
    side->addWidget(PointBox);
    auto* closeButtons = new QHBoxLayout;
    closeButtons->addWidget(CancelBtn);
    closeButtons->addWidget(CloseBtn);
    side->addLayout(closeButtons);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(chartArea, 1);
    auto* sideWidget = new QWidget;
    sideWidget->setLayout(side);
    sideWidget->setFixedWidth(230);
    layout->addWidget(sideWidget);

    // From here on a selection change made in code also runs these handlers, unless the signals
    // are blocked as in FillBox.
    connect(RefBox, &QComboBox::currentIndexChanged, this, [this] { RefBoxChange(); });
    connect(TagBox, &QListWidget::currentRowChanged, this, [this] { TagBoxClick(); });
    connect(RefAddBtn, &QPushButton::clicked, this, [this] { RefAddBtnClick(); });
    connect(TagAddBtn, &QPushButton::clicked, this, [this] { TagAddBtnClick(); });
    connect(RefDelBtn, &QPushButton::clicked, this, [this] { RefDelBtnClick(); });
    connect(TagDelBtn, &QPushButton::clicked, this, [this] { TagDelBtnClick(); });
    // Both radio buttons share one handler, which reads the checked state. The clicked signal
    // comes once for each user click, while toggled would come from both buttons on one switch.
    connect(SingleModeRB, &QRadioButton::clicked, this, [this] { SingleModeRBClick(); });
    connect(RangeModeRB, &QRadioButton::clicked, this, [this] { SingleModeRBClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    // Ties each button to the operation number that RunOperation receives.
    const std::pair<QPushButton*, int> operationButtons[] = {{DelAboveBtn, 1}, {DelBelowBtn, 2}, {FollowBtn, 3},
                                                             {ReplaceBtn, 4},  {MergeBtn, 5},    {RestoreBtn, 6}};
    for (const auto& [b, operation] : operationButtons) {
        connect(b, &QPushButton::clicked, this, [this, operation = operation] { RunOperation(operation); });
    }
    connect(ZoomInValBtn, &QPushButton::clicked, this, [this] { ZoomInValBtnClick(); });
    connect(ZoomOutValBtn, &QPushButton::clicked, this, [this] { ZoomOutValBtnClick(); });
    connect(ZoomOrgValBtn, &QPushButton::clicked, this, [this] { ZoomOrgValBtnClick(); });
    connect(ZoomInTimeBtn, &QPushButton::clicked, this, [this] { ZoomInTimeBtnClick(); });
    connect(ZoomOutTimeBtn, &QPushButton::clicked, this, [this] { ZoomOutTimeBtnClick(); });
    connect(ZoomOrgTimeBtn, &QPushButton::clicked, this, [this] { ZoomOrgTimeBtnClick(); });
    // The zoom window takes the new position first, since the handler that follows works from it.
    connect(TimeScroll, &QScrollBar::valueChanged, this, [this] {
        TimeZoom.SetPosition(TimeScroll->value());
        TimeScrollChange();
    });
    connect(ValScroll, &QScrollBar::valueChanged, this, [this] {
        ValueZoom.SetPosition(ValScroll->value());
        ValScrollChange();
    });
    // Snaps are ignored during a drag, so the selection stays on the point being moved even when
    // another one is nearer in time.
    DataChart->OnSnap = [this](int index) {
        if (!Dragging) {
            SelectPoint(index);
        }
    };
    DataChart->OnFollow = [this](double time, double value) {
        CursorTimeLab->setText(FormatTime(time));
        // Without a tag the cursor value is shown with two decimals.
        CursorValueEdit->setText(FormatValue(value, DataTag ? DataTag->Decimals : 2));
    };
    // Raised by the first movement and not by the press, so a plain click does not count as a
    // drag.
    DataChart->OnDrag = [this] {
        Dragging = true;
        ShowSelectedPoint();
    };
    DataChart->OnLeftUp = [this](const QPoint& point, Qt::KeyboardModifiers modifiers) {
        DataChartMouseUp(point, modifiers);
    };
}

void TDataEditorDlg::FormCreate() {
    // The base line gets a tag of its own with id 0 over the same period. It serves as ActiveTag
    // in range mode and is not part of Lists.
    BaseLineTag = std::make_unique<TDataEditorTag>(connection_, 0, periodStart_, periodEnd_, 0, 0, 100, 100, 2, false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Lists.LoadStored();
    QApplication::restoreOverrideCursor();
    // A tag that failed to load is reported, but the dialog still opens with the rest.
    if (!Lists.FailedTag.isEmpty()) {
        Prompt().ShowMessage(this, QStringLiteral("Failed to load data for tag: %1").arg(Lists.FailedTag));
    }
    RefAddBtn->setEnabled(fullRights_);
    TagAddBtn->setEnabled(fullRights_);
    FillBox();
    // A sole reference is selected at once. It has index 1, because index 0 is the entry "None".
    if (Lists.References.size() == 1) {
        RefBox->setCurrentIndex(1);
    }
    if (!Lists.Tags.empty()) {
        TagBox->setCurrentRow(0);
    }
    // Called directly, because no signal comes when the selection did not change, for example with
    // empty lists. The reference goes first, as TagBoxClick compares the edited tag with it.
    RefBoxChange();
    TagBoxClick();
    ZoomOrgValBtnClick();
    ZoomOrgTimeBtnClick();
}

// Rebuilds both boxes from Lists and puts the selections back by position. No handler runs
// meanwhile, so callers have to call RefBoxChange or TagBoxClick themselves.
void TDataEditorDlg::FillBox() {
    // The selections stay where they were (the caller selects anew where it must).
    const QSignalBlocker refBlock(RefBox);
    const QSignalBlocker tagBlock(TagBox);
    // Read before the boxes are cleared, since clearing loses the current positions.
    const int refIndex = RefBox->currentIndex();
    const int tagRow = TagBox->currentRow();
    RefBox->clear();
    RefBox->addItem(QStringLiteral("None"));
    for (const TDataEditorEntry& entry : Lists.References) {
        RefBox->addItem(entry.Name);
    }
    TagBox->clear();
    for (const TDataEditorEntry& entry : Lists.Tags) {
        auto* item = new QListWidgetItem(entry.Name, TagBox);
        if (!entry.Editable) {
            item->setForeground(Qt::gray);  // shown, but read-only
        }
    }
    // A position past the end moves to the last entry: with two references and index 2 selected,
    // removing one leaves two entries and index 1. "None" is present in each case, so the upper
    // bound is at least 0.
    RefBox->setCurrentIndex(std::clamp(refIndex, 0, RefBox->count() - 1));
    // An empty list gives row -1, which means no selection.
    TagBox->setCurrentRow(std::min(tagRow, TagBox->count() - 1));
}

// Returns the entry of the selected row, or null without a valid one. The pointer leads into
// Lists.Tags, so it must not be kept across an add or a removal there.
TDataEditorEntry* TDataEditorDlg::TagEntry() {
    const int row = TagBox->currentRow();
    return row >= 0 && row < static_cast<int>(Lists.Tags.size()) ? &Lists.Tags[row] : nullptr;
}

// Brings the chart, the title, the bands and the buttons in line with the selected tag. It can be
// called repeatedly, and callers use it as a refresh after the list has changed.
void TDataEditorDlg::TagBoxClick() {
    DataChart->Chart()->setTitle(QString());
    DataTag = nullptr;
    TDataEditorEntry* entry = TagEntry();
    if (entry) {
        DataTag = entry->Tag.get();
        TDataEditorChartSeries original(DataChart->OriginalSeries);
        TDataEditorChartSeries points(DataChart->PointsSeries);
        // The same tag fills two series: the flag true selects the values for the original line,
        // false those being edited.
        DataTag->FillSeries(&original, true);
        DataTag->FillSeries(&points, false);
        // The data line copies the points, so it has to follow the fill.
        DataChart->CopySources();
        DataChart->Chart()->setTitle(entry->Name.toHtmlEscaped());  // chart titles are rich text
        // Four bands from four limits. With limits 10, 20, 80 and 90 the chart is red up to 10,
        // yellow from 10 to 20 and from 80 to 90, and red above 90; the range between 20 and 80
        // stays uncoloured.
        DataChart->SetBand(DataChart->loLoBand, -1e100, DataTag->LoLoLimit);
        DataChart->SetBand(DataChart->loBand, DataTag->LoLoLimit, DataTag->LoLimit);
        DataChart->SetBand(DataChart->hiBand, DataTag->HiLimit, DataTag->HiHiLimit);
        DataChart->SetBand(DataChart->hiHiBand, DataTag->HiHiLimit, 1e100);
        SetValueFormat(DataChart->OriginalSeries, DataTag->Decimals);
    } else {
        DataChart->PointsSeries->clear();
        DataChart->OriginalSeries->clear();
        DataChart->CopySources();
        // No tag, no limits: no band colours the chart.
        for (TChartBandTool* band : {&DataChart->loLoBand, &DataChart->loBand, &DataChart->hiBand,
                                     &DataChart->hiHiBand}) {
            // Equal ends give a band without height, which PlaceBand hides.
            DataChart->SetBand(*band, 0, 0);
        }
    }
    // The reference is hidden when it is the edited tag itself, as it would only cover the same
    // data. RefBoxChange applies the same rule, because either selection can change.
    int referenceId = ReferenceTag ? ReferenceTag->TagId : 0;
    if (DataTag && referenceId == DataTag->TagId) {
        referenceId = 0;
    }
    DataChart->SetSeriesActive(DataChart->ReferenceSeries, referenceId > 0);
    DataChart->SetSeriesActive(DataChart->OriginalSeries, DataTag && DataTag->TagId > 0);
    DataChart->SetSeriesActive(DataChart->DataLineSeries, DataTag != nullptr);
    // The points are shown in single mode only; in range mode the data line alone shows the tag.
    DataChart->PointsSeries->setVisible(DataTag && SingleModeRB->isChecked());
    TagDelBtn->setEnabled(DataTag && fullRights_);
    // In range mode ActiveTag is the base line and the selection is one of its anchors, so both
    // survive a change of tag.
    if (SingleModeRB->isChecked()) {
        SelectedIndex = -1;
        SelectedPoint = nullptr;
        // A tag of a location the user may not edit is shown only.
        ActiveTag = entry && entry->Editable ? DataTag : nullptr;
    }
    ShowSelectedPoint();
    UpdateOperationButtons();
}

void TDataEditorDlg::RefBoxChange() {
    // The first entry is "None", so combo index 1 means References[0]. Both "None" and an empty
    // selection end up below 0 and give no reference.
    const int index = RefBox->currentIndex() - 1;
    ReferenceTag = index >= 0 && index < static_cast<int>(Lists.References.size())
                       ? Lists.References[index].Tag.get()
                       : nullptr;
    if (ReferenceTag) {
        // The wrapper is needed only during the fill; the points stay in the chart's series.
        TDataEditorChartSeries reference(DataChart->ReferenceSeries);
        ReferenceTag->FillSeries(&reference, false);
    } else {
        DataChart->ReferenceSeries->clear();
    }
    DataChart->SetSeriesActive(DataChart->ReferenceSeries,
                               ReferenceTag && ReferenceTag->TagId > 0 && (!DataTag || DataTag->TagId != ReferenceTag->TagId));
    RefDelBtn->setEnabled(ReferenceTag && fullRights_);
    UpdateOperationButtons();
}

void TDataEditorDlg::SetValueFormat(QXYSeries*, int decimals) {
    // The value axis shows the tag's decimals, at most six.
    const QString format =
        decimals <= 0 ? QStringLiteral("%.0f") : QStringLiteral("%.%1f").arg(std::min(decimals, 6));
    DataChart->ValueAxis()->setLabelFormat(format);
}

// Lets the user pick a tag and adds it to the references or to the tags to edit. The picker
// receives the address of pickerLocationId_, which is kept between calls, and the same value then
// goes to Lists with the tag. A cancelled picker, tag id 0 or a refusal by Lists adds nothing.
void TDataEditorDlg::AddPicked(bool reference) {
    int tagId = 0;
    TTagSelectorDlg picker(this, connection_, &pickerLocationId_, &tagId, Lists.PickerFilter(reference),
                           locationTree_, nullptr, false, false);
    if (DialogRunner().Exec(picker) == QDialog::Accepted && tagId != 0 &&
        Lists.AddPicked(tagId, reference, pickerLocationId_)) {
        // FillBox keeps the old selection, so the last entry is selected explicitly afterwards.
        FillBox();
        if (reference) {
            RefBox->setCurrentIndex(RefBox->count() - 1);
        } else {
            TagBox->setCurrentRow(TagBox->count() - 1);
        }
    }
    // Runs after a cancel as well, so the chart and buttons match the selection whether or not a
    // signal was sent.
    reference ? RefBoxChange() : TagBoxClick();
}

void TDataEditorDlg::TagAddBtnClick() { AddPicked(false); }
void TDataEditorDlg::RefAddBtnClick() { AddPicked(true); }

// Takes the selected tag off the list. Unsaved changes are asked about first: Cancel leaves
// everything as it is, No drops the changes together with the entry.
void TDataEditorDlg::TagDelBtnClick() {
    TDataEditorEntry* entry = TagEntry();
    if (!entry) {
        return;
    }
    if (entry->Tag->Modified) {
        const auto answer = Prompt().ConfirmOrCancel(
            this,
            QStringLiteral("You have altered data points of tag %1, do you want to save your changes?").arg(entry->Name));
        if (answer == TUserPrompt::kCancel) {
            return;
        }
        if (answer == TUserPrompt::kYes) {
            if (!SaveTag(*entry->Tag)) {
                Prompt().ShowMessage(this, QStringLiteral("Failed to save changes for tag %1").arg(entry->Name));
            }
            return;  // saved: it stays listed
        }
    }
    // TagEntry has already shown that the current row is a valid index.
    Lists.Tags.erase(Lists.Tags.begin() + TagBox->currentRow());
    // The removal frees the entry's tag, so the pointers that may lead to it are cleared before
    // anything uses them. In range mode ActiveTag belongs to the base line and stays valid.
    DataTag = nullptr;
    SelectedPoint = nullptr;
    if (SingleModeRB->isChecked()) {
        ActiveTag = nullptr;
    }
    // The list now has another tag in this row, or one row fewer. FillBox sends no signal, so
    // TagBoxClick is called to load whatever is selected now.
    FillBox();
    TagBoxClick();
}

void TDataEditorDlg::RefDelBtnClick() {
    const int index = RefBox->currentIndex() - 1;
    if (index < 0 || index >= static_cast<int>(Lists.References.size())) {
        return;
    }
    // Cleared before the removal, which frees the tag it points to.
    ReferenceTag = nullptr;
    Lists.References.erase(Lists.References.begin() + index);
    FillBox();
    // FillBox would keep a neighbouring reference selected, but after a removal "None" is wanted.
    // When the only reference was removed the index is already 0 and no signal comes, hence the
    // direct call below.
    RefBox->setCurrentIndex(0);
    RefBoxChange();
}

// Switches the mouse between the tag's points and the base line's anchors. Selection, active tag
// and active series have to change together, because the index of a selected point has meaning
// only within its own series.
void TDataEditorDlg::SingleModeRBClick() {
    SelectedIndex = -1;
    SelectedPoint = nullptr;
    ActiveTag = nullptr;
    const bool single = SingleModeRB->isChecked();
    if (single) {
        DataChart->ActiveSeries = DataChart->PointsSeries;
        PointBox->setTitle(QStringLiteral("Data line point"));
        const TDataEditorEntry* entry = TagEntry();
        // A tag that may not be edited leaves ActiveTag null, as in TagBoxClick.
        ActiveTag = entry && entry->Editable ? DataTag : nullptr;
    } else {
        ActiveTag = BaseLineTag.get();
        DataChart->ActiveSeries = DataChart->AnchorsSeries;
        PointBox->setTitle(QStringLiteral("Base line point"));
        // A line needs two anchors, so the hint comes at each change to range mode while there are
        // fewer.
        if (DataChart->AnchorsSeries->count() < 2) {
            Prompt().ShowMessage(
                this, QStringLiteral("Create 'Base line - anchor points' by positioning the mouse cursor in the Chart "
                                     "window and clicking the left mouse-button while holding the Shift-key."));
        }
    }
    // Anchors may move in time as well, while data points keep theirs.
    DataChart->DragBothWays = !single;
    DataChart->PointsSeries->setVisible(single && DataTag);
    DataChart->SetSeriesActive(DataChart->BaseLineSeries, !single);
    DataChart->SetSeriesActive(DataChart->AnchorsSeries, !single);
    // Setting Active alone moves nothing on screen, so PlaceBands has to follow.
    DataChart->leftBand.Active = !single;
    DataChart->rightBand.Active = !single;
    DataChart->PlaceBands();
    ShowSelectedPoint();
    UpdateOperationButtons();
}

// Stores the lists first, for users with full rights, and only then asks about changed data. If
// storing fails, the dialog stays open with the error shown. Cancel at the later question also
// keeps it open, with the lists already stored.
void TDataEditorDlg::CloseBtnClick() {
    if (fullRights_) {
        QString error;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool stored = Lists.Store(error);
        // The wait cursor is removed before the message, which needs a normal pointer.
        QApplication::restoreOverrideCursor();
        if (!stored) {
            Prompt().ShowMessage(this, error);
            return;
        }
    }
    if (FormCloseQuery()) {
        // Set before accept, so that a reject or close event that follows does not ask again.
        closing_ = true;
        accept();
    }
}

bool TDataEditorDlg::SaveTag(TDataEditorTag& tag) {
    // A long period takes a while to write.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool saved = tag.Save();
    // Restored for both outcomes, before the callers show a failure message.
    QApplication::restoreOverrideCursor();
    return saved;
}

// Decides whether the dialog may close, saving changed tags on the way if the user says so. One
// question covers all the tags; without changes it returns true and asks nothing.
bool TDataEditorDlg::FormCloseQuery() {
    bool modified = false;
    for (const TDataEditorEntry& entry : Lists.Tags) {
        modified = modified || entry.Tag->Modified;
    }
    if (!modified) {
        return true;
    }
    const auto answer = Prompt().ConfirmOrCancel(
        this, QStringLiteral("You have altered some data points, do you want to save your changes?"));
    if (answer == TUserPrompt::kCancel) {
        return false;
    }
    // No lets the dialog close, and the changes are lost with it.
    if (answer == TUserPrompt::kNo) {
        return true;
    }
    // Writes only the changed tags and stops at the first failure. Tags saved before it remain
    // saved, and the dialog stays open so the user can try again or answer No.
    for (TDataEditorEntry& entry : Lists.Tags) {
        if (entry.Tag->Modified && !SaveTag(*entry.Tag)) {
            Prompt().ShowMessage(this, QStringLiteral("Failed to save changes for tag %1").arg(entry.Name));
            return false;
        }
    }
    return true;
}

// Reached from the Cancel button, from Escape and from QDialog's own close handling, so the
// question is asked here and not in the button's handler.
void TDataEditorDlg::reject() {
    if (closing_ || FormCloseQuery()) {
        closing_ = true;
        QDialog::reject();
    }
}

void TDataEditorDlg::closeEvent(QCloseEvent* event) {
    if (closing_ || FormCloseQuery()) {
        // QDialog::closeEvent calls reject on a visible dialog; with the flag set, reject goes
        // through without asking a second time.
        closing_ = true;
        QDialog::closeEvent(event);
    } else {
        // The user cancelled or a save failed, so the window stays open.
        event->ignore();
    }
}
