/*
 * Shows a tag's measurements in a chart and a grid and lets the user insert, edit or recompute
 * them. The chart covers the whole period, the grid the rows from the left marker up to the right
 * one; markers_ holds these times and the cursor's. SetCursorTime and DataSrcDataChange keep
 * cursor and grid row together. Database changes pass through RunLocked, which handles events
 * while it works, so running_ bars other actions and closing. Afterwards the grid is reloaded,
 * then the chart, and the cursor is snapped to the new points.
 */
#include "desktop/datatools/tagdata/tag_data_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/values/calculated_tags.h"
#include "desktop/datatools/charting/tool_chart.h"
#include "desktop/datatools/tagdata/data_grid_model.h"
#include "desktop/mainwindow/shell/user_prompt.h"

namespace {

const QString kDataAxisFormat = QStringLiteral("hh':'nn':'ss d'-'mmm");
const QColor kDataMarkerColour(0x80, 0x00, 0x00);  // maroon

// Remembers the cell editor it made, so that Post can take in what is typed there.
class TPendingCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Qt calls this method as const, hence the mutable member. The QPointer turns null when
        // the view destroys the editor, so a later commit does not touch a dead widget.
        lastEditor_ = editor;
        return editor;
    }
    void CommitOpenEditor() {
        if (lastEditor_) {
            // The view listens to this signal and writes the editor's content to the model at
            // once, without waiting for the editor to lose focus.
            emit commitData(lastEditor_);
        }
    }

private:
    mutable QPointer<QWidget> lastEditor_;
};

QLabel* ColouredLabel(QWidget* parent, const QString& text, const QColor& colour, Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAlignment(alignment);
    return label;
}

}  // namespace

TDataDlg::TDataDlg(QWidget* owner, TVardelDatabase* connection_, int tagId_, TDateTime periodStart_,
                   TDateTime periodEnd_, bool canEdit_)
    : QDialog(owner),
      connection(connection_),
      tagId(tagId_),
      periodStart(periodStart_),
      periodEnd(periodEnd_),
      canEdit(canEdit_) {
    setObjectName(QStringLiteral("DataDlg"));
    setWindowTitle(QStringLiteral("Data"));
    setFont(QFont(QStringLiteral("Arial"), 8));
    resize(624, 442);

    Label2 = new QLabel(QStringLiteral("Tag name"), this);
    nameEdit = new QLineEdit(this);
    nameEdit->setEnabled(false);
    nameEdit->setMaxLength(32);
    UnitLab = new QLabel(QStringLiteral("unit"), this);
    UnitLab->setTextFormat(Qt::PlainText);  // the tag's unit from the database
    progBar = new QProgressBar(this);
    progBar->setRange(0, 100);
    progBar->hide();
    CloseBtn = new QPushButton(QStringLiteral("&Close"), this);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);

    dataChart = new TToolChart(this);
    dataChart->setObjectName(QStringLiteral("dataChart"));
    gridModel = new TDataGridModel(this);
    dataGrid = new QTableView(this);
    dataGrid->setObjectName(QStringLiteral("dataGrid"));
    dataGrid->setModel(gridModel);
    // PostClick casts the grid's delegate back to this type without a check, so a different
    // delegate here would break it.
    dataGrid->setItemDelegate(new TPendingCellDelegate(dataGrid));
    dataGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    dataGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    dataGrid->verticalHeader()->hide();
    dataGrid->verticalHeader()->setDefaultSectionSize(20);
    dataGrid->setColumnWidth(0, 112);
    dataGrid->setColumnWidth(1, 56);
    dataGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    // The selection model comes into being with setModel, so this connection must follow it;
    // setting another model later would lose it.
    connect(dataGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { DataSrcDataChange(); });

    dataNavigator = new QWidget(this);
    dataNavigator->setObjectName(QStringLiteral("dataNavigator"));
    auto* navigator = new QHBoxLayout(dataNavigator);
    navigator->setContentsMargins(0, 0, 0, 0);
    InsertBtn = new QPushButton(QStringLiteral("+"), dataNavigator);
    InsertBtn->setToolTip(QStringLiteral("Insert record"));
    PostBtn = new QPushButton(QStringLiteral("\u2713"), dataNavigator);
    PostBtn->setToolTip(QStringLiteral("Post edit"));
    CancelBtn = new QPushButton(QStringLiteral("\u2717"), dataNavigator);
    CancelBtn->setToolTip(QStringLiteral("Cancel edit"));
    for (QPushButton* button : {InsertBtn, PostBtn, CancelBtn}) {
        navigator->addWidget(button);
    }
    connect(InsertBtn, &QPushButton::clicked, this, &TDataDlg::InsertClick);
    connect(PostBtn, &QPushButton::clicked, this, &TDataDlg::PostClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TDataDlg::CancelClick);
    editBtn = new QPushButton(QStringLiteral("Edit"), this);
    connect(editBtn, &QPushButton::clicked, this, &TDataDlg::editBtnClick);
    RebuildBtn = new QPushButton(QStringLiteral("Rebuild History"), this);
    RebuildBtn->hide();
    connect(RebuildBtn, &QPushButton::clicked, this, &TDataDlg::RebuildBtnClick);

    LeftMarkerLab = ColouredLabel(this, QString(), kDataMarkerColour, Qt::AlignLeft);
    DataCursorLab = ColouredLabel(this, QStringLiteral("<cursor>"), Qt::blue, Qt::AlignCenter);
    RightMarkerLab = ColouredLabel(this, QString(), kDataMarkerColour, Qt::AlignRight);

    auto* top = new QHBoxLayout;
    top->addWidget(Label2);
    top->addWidget(nameEdit, 1);
    top->addWidget(UnitLab);
    top->addWidget(progBar, 1);
    top->addStretch();
    top->addWidget(CloseBtn);
    auto* labels = new QHBoxLayout;
    labels->addWidget(LeftMarkerLab, 1);
    labels->addWidget(DataCursorLab, 1);
    labels->addWidget(RightMarkerLab, 1);
    auto* left = new QVBoxLayout;
    left->addWidget(dataChart, 1);
    left->addLayout(labels);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(dataNavigator);
    buttons->addWidget(editBtn);
    buttons->addWidget(RebuildBtn);
    auto* right = new QVBoxLayout;
    right->addWidget(dataGrid, 1);
    right->addLayout(buttons);
    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addLayout(right);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(body, 1);
    dataGrid->setFixedWidth(236);

    // Comes last because it fills and shows or hides the widgets made above.
    FormCreate();
}

TDataDlg::~TDataDlg() = default;

void TDataDlg::reject() {
    // Escape arrives here even while the buttons are disabled. During a run it is ignored, since
    // the run's callbacks still use this dialog's members.
    if (!running_) {
        QDialog::reject();
    }
}

void TDataDlg::closeEvent(QCloseEvent* event) {
    // The window's own close button is not covered by disabling the controls, so it is refused
    // here for the length of a run.
    if (running_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TDataDlg::ReadTag() {
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(connection, true);
        // The sign is dropped for the tag's own row, whereas measurements are read with the signed
        // id: -12 takes its name and limits from tag 12 but its values from TAGID -12.
        query->SetSQL(QStringLiteral("SELECT * FROM tags, params WHERE params.parid=tags.parid AND tagID=") +
                      QString::number(std::abs(tagId)));
        query->Open();
        // No such tag: the members keep their defaults and limitsRead_ stays unset, so FormCreate
        // draws no limit bands.
        if (query->Eof()) {
            FreeQuery(connection, query);
            return;
        }
        auto field = [query](const char* name) { return query->FieldByName(QLatin1String(name)); };
        nameEdit->setText(field("tagName")->AsString());
        UnitLab->setText(field("Unit")->AsString());
        decimals = field("Decimals")->AsInteger();
        hasDependants = field("INPUTREFCNT")->AsInteger() > 0;
        cnvTableId = field("cnvtableid")->AsInteger();
        calculation.CalcWindow = field("calcwindow")->AsFloat();
        calculation.CalcWindowShift = field("calcwindowshift")->AsFloat();
        calculation.MedianSpan = field("medianspan")->AsFloat();
        calculation.CalcMode = field("calcmode")->AsInteger();
        calculation.Script = QString::fromUtf8(field("calcscript")->AsBytes());
        // The order matches the parameters of SetLimitBands, from lowest to highest, as FormCreate
        // passes the array on by index.
        const char* limitNames[] = {"MINRANGE", "LOLOLIM", "LOLIM", "HILIM", "HIHILIM", "MAXRANGE"};
        for (int i = 0; i < 6; ++i) {
            limits_[i] = field(limitNames[i])->AsFloat();
        }
        // Set after the last limit has been read, so a failure halfway does not lead to bands
        // drawn from a mix of read and default limits.
        limitsRead_ = true;
    } catch (const std::exception&) {
        // The dialog opens with its defaults.
    }
    FreeQuery(connection, query);
}

void TDataDlg::FormCreate() {
    if (!canEdit) {
        dataNavigator->hide();
        editBtn->hide();
        RebuildBtn->hide();
    }
    dataChart->SetTimeRange(periodStart, periodEnd);
    dataChart->SetTimeFormat(kDataAxisFormat);
    ReadTag();
    // Must follow ReadTag, which supplies the script. A tag with a calculation script gets the
    // rebuild button in place of manual editing, because its values are computed; other tags get
    // the navigator and Edit.
    if (canEdit) {
        const bool calculated = HasCalculationScript(calculation.Script);
        dataNavigator->setVisible(!calculated);
        editBtn->setVisible(!calculated);
        RebuildBtn->setVisible(calculated);
    }
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(connection, true);
        query->SetSQL(QStringLiteral("SELECT * FROM ConversionTables WHERE CNVMODE=0 ORDER BY CNVTABLENAME"));
        query->Open();
        for (; !query->Eof(); query->Next()) {
            // Tables read before a failure stay in the list, and the edit form then offers just
            // those.
            conversionTables.append({query->FieldByName(QStringLiteral("CNVTABLENAME"))->AsString(),
                                     query->FieldByName(QStringLiteral("CNVTABLEID"))->AsInteger()});
        }
    } catch (const std::exception&) {
    }
    FreeQuery(connection, query);

    // The order matters from here on. SetUpTools sets the markers that LoadGrid queries between
    // and makes the bands that the limits and the axis fit need. The cursor comes last, as it
    // looks up a time in the chart's points and a row in the grid.
    LoadChart();
    SetUpTools();
    LoadGrid();
    if (limitsRead_) {
        SetLimitBands(limits_[0], limits_[1], limits_[2], limits_[3], limits_[4], limits_[5]);
    }
    dataChart->FitValueAxis(loLoBand->Start, hiHiBand->End);
    SetCursorTime(markers_.Cursor, true);
}

void TDataDlg::SetUpTools() {
    TToolChart* chart = dataChart;
    okBand = chart->AddBand(QStringLiteral("okBand"), Qt::Vertical, Qt::white, 0, 0, 0, false);
    loBand = chart->AddBand(QStringLiteral("loBand"), Qt::Vertical, Qt::yellow, 70, 0, 0, false);
    loLoBand = chart->AddBand(QStringLiteral("loLoBand"), Qt::Vertical, Qt::red, 50, 0, 0, false);
    hiBand = chart->AddBand(QStringLiteral("hiBand"), Qt::Vertical, Qt::yellow, 70, 0, 0, false);
    hiHiBand = chart->AddBand(QStringLiteral("hiHiBand"), Qt::Vertical, Qt::red, 70, 0, 0, false);
    dataAreaLeft = chart->AddBand(QStringLiteral("dataAreaLeft"), Qt::Horizontal, Qt::gray, 50, periodStart,
                                  periodStart, true);
    dataAreaRight =
        chart->AddBand(QStringLiteral("dataAreaRight"), Qt::Horizontal, Qt::gray, 50, periodEnd, periodEnd, true);
    // The cursor starts in the middle: a period from 10 to 12 gives 10 + 2 / 2 = 11. FormCreate
    // later moves it to a measurement.
    markers_ = {periodStart, periodEnd, periodStart + (periodEnd - periodStart) / 2};
    dataMarkerLeft = chart->AddLine(QStringLiteral("dataMarkerLeft"), kDataMarkerColour, markers_.Left, true);
    dataMarkerRight = chart->AddLine(QStringLiteral("dataMarkerRight"), kDataMarkerColour, markers_.Right, true);
    dataCursor = chart->AddLine(QStringLiteral("dataCursor"), Qt::blue, markers_.Cursor, true);
    chart->OnLineDrag = [this](TChartLineTool* line) { OnColorLineToolDrag(line); };
    chart->OnLineDragEnd = [this](TChartLineTool* line) { OnColorLineToolDragEnd(line); };
}

void TDataDlg::SetLimitBands(double minRange, double loLoLim, double loLim, double hiLim, double hiHiLim,
                             double maxRange) {
    // Inner bands take their edges from bands set just before, so the order must stay. Limits 0,
    // 10, 20, 80, 90, 100 give red 0 to 10, yellow 10 to 20, white 20 to 80, yellow 80 to 90 and
    // red 90 to 100.
    dataChart->SetBand(loLoBand, minRange, loLoLim);
    dataChart->SetBand(loBand, loLoBand->End, loLim);
    dataChart->SetBand(hiBand, hiLim, hiHiLim);
    dataChart->SetBand(hiHiBand, hiBand->End, maxRange);
    dataChart->SetBand(okBand, loBand->End, hiBand->Start);
}

void TDataDlg::LoadChart() {
    try {
        QList<QPointF> points;
        for (const TMeasurementRow& row : ReadMeasurements(connection, tagId, periodStart, periodEnd)) {
            points << QPointF(row.Time, row.Value);
        }
        // Reached after a complete read; if the read throws, the chart keeps its former points.
        dataChart->SetPoints(points);
    } catch (const std::exception& error) {
        Prompt().ShowMessage(this, QString::fromUtf8(error.what()));
    }
}

void TDataDlg::LoadGrid() {
    // The grid keeps its record across the reload (the next Edit works on it), or the
    // nearest one where that record is gone.
    const int current = CurrentRow();
    // A row being inserted has no stored time to return to, so it is not kept. The time is
    // remembered instead of the index because the reload may add or remove rows before it.
    const bool keep = current >= 0 && current != gridModel->PendingRow() &&
                      current < static_cast<int>(gridModel->Rows().size());
    const TDateTime keptTime = keep ? gridModel->Rows()[static_cast<std::size_t>(current)].Time : 0;
    try {
        inserting = false;
        // The read finishes before SetRows is called, so a failed query leaves the old rows in the
        // grid.
        gridModel->SetRows(ReadMeasurements(connection, tagId, markers_.Left, markers_.Right));
        dataGrid->setColumnWidth(0, 130);
        dataGrid->setColumnWidth(1, 80);
    } catch (const std::exception& error) {
        Prompt().ShowMessage(this, QString::fromUtf8(error.what()));
    }
    if (keep) {
        SelectRowAt(keptTime);
    }
}

void TDataDlg::SelectRowAt(TDateTime time) {
    // If the record at 2 is gone from 1, 2, 3, the row at 3 is selected; if the one at 3 is gone,
    // the last row left, 2. An empty grid is left without a selection.
    const int row = RowAtOrAfter(gridModel->Times(), time);
    if (row >= 0) {
        dataGrid->setCurrentIndex(gridModel->index(row, 0));
    }
}

int TDataDlg::CurrentRow() const {
    const QModelIndex current = dataGrid->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TDataDlg::WriteLabels(TDateTime cursorTime) {
    LeftMarkerLab->setText(MarkerTimeText(markers_.Left));
    DataCursorLab->setText(MarkerTimeText(cursorTime));
    RightMarkerLab->setText(MarkerTimeText(markers_.Right));
}

void TDataDlg::SetCursorTime(TDateTime time, bool moveGrid) {
    TDateTime snapped = 0;
    // The cursor sits on a measurement: with points at 1 and 2, asking for 1.4 moves it to 2. It
    // stays put when no point follows the time, before SetUpTools has made it, or while it is
    // inactive.
    if (dataCursor && dataCursor->Active && FirstTimeAtOrAfter(dataChart->PointTimes(), time, snapped)) {
        markers_.Cursor = snapped;
        dataChart->SetLine(dataCursor, snapped);
        if (moveGrid) {
            // Inactive while the grid moves, so that the grid's change leaves it alone.
            dataCursor->Active = false;
            const int row = RowAtOrAfter(gridModel->Times(), snapped);
            if (row >= 0) {
                dataGrid->setCurrentIndex(gridModel->index(row, 0));
            }
            dataCursor->Active = true;
        }
    }
    // Runs even when the cursor did not move, and writes the time asked for, not the snapped one.
    WriteLabels(time);
}

void TDataDlg::DataSrcDataChange() {
    const int row = CurrentRow();
    if (row < 0 || row == gridModel->PendingRow() || !dataCursor || !dataCursor->Active) {
        return;
    }
    // The grid is already on this row, so it is told not to move again.
    SetCursorTime(gridModel->Rows()[row].Time, false);
}

void TDataDlg::OnColorLineToolDrag(TChartLineTool* line) {
    // The markers themselves change at the drop; until then the drag is seen in the label alone.
    QLabel* label = line == dataMarkerLeft ? LeftMarkerLab : line == dataMarkerRight ? RightMarkerLab : DataCursorLab;
    label->setText(MarkerTimeText(line->Value));
}

void TDataDlg::OnColorLineToolDragEnd(TChartLineTool* line) {
    if (running_) {
        return;
    }
    if (line == dataMarkerLeft) {
        markers_.Left = line->Value;
        // The marker is corrected before line, band and grid use it, so the three agree on the
        // same time. LoadGrid is needed because the markers bound its query.
        markers_.LeftDropped();
        dataChart->SetLine(dataMarkerLeft, markers_.Left);
        dataChart->SetBand(dataAreaLeft, periodStart, markers_.Left);
        LoadGrid();
    } else if (line == dataMarkerRight) {
        markers_.Right = line->Value;
        markers_.RightDropped();
        dataChart->SetLine(dataMarkerRight, markers_.Right);
        dataChart->SetBand(dataAreaRight, markers_.Right, periodEnd);
        LoadGrid();
    } else if (line == dataCursor) {
        markers_.Cursor = line->Value;
        markers_.CursorDropped();
        dataChart->SetLine(dataCursor, markers_.Cursor);
    }
    // Also runs after a marker drop, to bring the grid back to the cursor's record after the
    // reload and to rewrite the labels from the corrected markers.
    SetCursorTime(markers_.Cursor, true);
}

void TDataDlg::InsertClick() {
    if (running_ || gridModel->Inserting()) {
        return;
    }
    // Tags with a zero or negative id take no inserted records.
    if (tagId <= 0) {
        return;
    }
    // With no current row, as in an empty grid, the new row goes in at index 0.
    const int row = std::max(CurrentRow(), 0);
    // Must come before the selection moves: DataSrcDataChange then recognises the pending row and
    // leaves the cursor alone.
    gridModel->BeginInsert(row, Now());
    inserting = true;
    dataGrid->setCurrentIndex(gridModel->index(row, 1));
    dataGrid->edit(gridModel->index(row, 1));
}

void TDataDlg::CancelClick() {
    if (running_) {
        return;
    }
    gridModel->CancelInsert();
    inserting = false;
}

void TDataDlg::PostClick() {
    if (running_ || !gridModel->Inserting()) {
        return;
    }
    // An open cell editor hands its text to the model first.
    static_cast<TPendingCellDelegate*>(dataGrid->itemDelegate())->CommitOpenEditor();
    TDateTime time = 0;
    double value = 0;
    // After the message the pending row stays, so the user can complete it and post again.
    if (!gridModel->PendingValues(time, value)) {
        Prompt().ShowMessage(this, QStringLiteral("Please enter a value."));
        return;
    }
    // A failed post also leaves the pending row in place, with what was typed.
    if (!RunLocked(false, [&](TTagDataEditor& editor) { return editor.PostValue(time, value); })) {
        return;
    }
    inserting = false;
    // The chart must hold the new point before the cursor is set, or it would snap to a later
    // measurement. LoadGrid does not keep a pending row, so the posted record is selected
    // explicitly at the end.
    LoadGrid();
    LoadChart();
    SetCursorTime(time, false);
    SelectRowAt(time);
}

bool TDataDlg::RunLocked(bool withProgress, const std::function<bool(TTagDataEditor&)>& run) {
    TTagDataEditor editor(connection, tagId, decimals, hasDependants);
    // Handling events here keeps the window painted during a long run, but it also lets clicks and
    // key presses through. That is why the slots that start work test running_ and why SetRunning
    // comes before the run.
    editor.Progress = [this](int percent) {
        progBar->setValue(percent);
        QCoreApplication::processEvents();
        if (OnRunStep) {
            OnRunStep();
        }
    };
    SetRunning(true);
    progBar->setValue(0);
    progBar->setVisible(withProgress);
    // The unit gives up its place in the top row for the length of the run.
    UnitLab->hide();
    const bool ok = run(editor);
    progBar->hide();
    UnitLab->show();
    SetRunning(false);
    // A failing calculation of a rebuild or a failing save of a kept value stops its run
    // without a message; the reason stays in the connection's last error.
    if (!ok && !editor.ErrorText.isEmpty()) {
        Prompt().ShowMessage(this, editor.ErrorText);
    }
    return ok;
}

void TDataDlg::SetRunning(bool running) {
    running_ = running;
    for (QWidget* control : {static_cast<QWidget*>(CloseBtn), static_cast<QWidget*>(dataChart),
                             static_cast<QWidget*>(dataGrid), static_cast<QWidget*>(dataNavigator),
                             static_cast<QWidget*>(editBtn), static_cast<QWidget*>(RebuildBtn)}) {
        control->setEnabled(!running);
    }
    if (running) {
        // Qt stacks override cursors, so a call with true needs one matching call with false, or
        // the wait cursor would remain.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void TDataDlg::editBtnClick() {
    if (running_) {
        return;
    }
    // A row being inserted is not a record yet.
    CancelClick();
    TEditRequest request;
    request.RangeStart = markers_.Left;
    request.RangeEnd = markers_.Right;
    const int current = CurrentRow();
    TDateTime recordTime = 0;
    double value = 0;
    // With no current row the form starts from time 0 and value 0, and RunEdit is given the index
    // -1.
    if (current >= 0) {
        recordTime = gridModel->Rows()[current].Time;
        value = gridModel->Rows()[current].Value;
    }
    double endValue = 0;
    // The form writes through pointers to these locals and to request, all of which outlive it
    // because Exec returns first.
    TEditDataForm form(this, recordTime, request.RangeStart, request.RangeEnd, &value, &endValue,
                       &request.Operation, &request.ApplyToAll, UnitLab->text(), &conversionTables,
                       &request.ConversionTableId);
    if (DialogRunner().Exec(form) != QDialog::Accepted) {
        return;
    }
    request.Value = value;
    request.EndValue = endValue;

    // The progress bar appears for an edit of the whole range, not for a single record. The row
    // index refers to the rows now in the grid, so the grid must not be reloaded before this call.
    RunLocked(request.ApplyToAll,
              [&](TTagDataEditor& editor) { return editor.RunEdit(request, gridModel->Rows(), current); });
    // Done whether or not the run succeeded, so that the display shows what the database now
    // holds. The grid has kept its own row, so the cursor is snapped again without moving it; if
    // its point was deleted, it goes to the next one.
    LoadGrid();
    LoadChart();
    SetCursorTime(markers_.Cursor, false);
}

void TDataDlg::RebuildBtnClick() {
    if (running_) {
        return;
    }
    if (!Prompt().Confirm(this, QStringLiteral(
                                    "Do you really want to rebuild/recalulate the history over the selected period?"))) {
        return;
    }
    // The selected period is the span between the markers, not the whole chart, and the
    // calculation settings are those ReadTag took when the dialog opened.
    RunLocked(true, [&](TTagDataEditor& editor) {
        return editor.RebuildHistory(markers_.Left, markers_.Right, calculation);
    });
    LoadGrid();
    LoadChart();
    SetCursorTime(markers_.Cursor, false);
}
