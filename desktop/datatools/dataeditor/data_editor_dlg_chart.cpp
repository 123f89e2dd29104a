// The chart side of the visual data editor: selecting, adding, dragging and deleting
// points, the operation buttons and the zoom of both axes.
#include <QApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScatterSeries>
#include <QScrollBar>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "datastore/values/original_values.h"
#include "desktop/datatools/charting/tool_chart.h"
#include "desktop/datatools/dataeditor/data_editor_chart.h"
#include "desktop/datatools/dataeditor/data_editor_dlg.h"
#include "desktop/mainwindow/shell/user_prompt.h"

// Times are fractions of days, and ChartTime turns them into milliseconds since the epoch, the
// unit of the chart's x axis. The cast drops any part below a millisecond.
QString TDataEditorDlg::FormatTime(double time) const {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ChartTime(time)))
        .toString(QStringLiteral("d-MMM-yyyy hh:mm:ss"));
}

// Up to 15 significant digits are printed, so the decimals shown come from the rounding before it
// and trailing zeros are left out.
QString TDataEditorDlg::FormatValue(double value, int decimals) const {
    return QString::number(RoundEditedValue(value, decimals), 'g', 15);
}

// The texts come from the chart series, not from the model, so they show the position a drag has
// left on screen. With no valid selection the previous texts stay, and without an active tag two
// decimals are used.
void TDataEditorDlg::ShowSelectedPoint() {
    QScatterSeries* series = DataChart->ActiveSeries;
    if (SelectedIndex < 0 || !series || SelectedIndex >= series->count()) {
        return;
    }
    const QPointF point = series->at(SelectedIndex);
    TimeLab->setText(FormatTime(TDataEditorChart::TimeOf(point)));
    ValueEdit->setText(FormatValue(point.y(), ActiveTag ? ActiveTag->Decimals : 2));
}

// Finds the model point behind a chart time. The exact time is tried first; then a window of half
// a millisecond to each side, because a model time such as 0.3 ms past a whole millisecond does
// not come back unchanged from the chart.
TDataEditorPoint* TDataEditorDlg::ModelPointAt(double time) {
    if (!ActiveTag) {
        return nullptr;
    }
    if (TDataEditorPoint* point = ActiveTag->FindPoint(time)) {
        return point;
    }
    // 86400000 is the number of milliseconds in a day, so this is half a millisecond in days.
    const double halfMillisecond = 0.5 / 86400000.0;
    return ActiveTag->FirstInRange(time - halfMillisecond, time + halfMillisecond);
}

// Does nothing during a drag, so that the dragged point keeps its index and model pointer until
// the mouse is released. SelectedPoint is written only for an index inside the series; callers
// that drop a selection clear it themselves, as MoveSnapTo and DeleteSelected do. It can become
// null when the tag has no point at that time.
void TDataEditorDlg::SelectPoint(int index) {
    if (Dragging) {
        return;
    }
    SelectedIndex = index;
    if (index >= 0 && ActiveTag && index < DataChart->ActiveSeries->count()) {
        SelectedPoint = ModelPointAt(TDataEditorChart::TimeOf(DataChart->ActiveSeries->at(index)));
    }
    ShowSelectedPoint();
}

// The old selection is cleared first, so that an index outside the series cannot leave a pointer
// to the earlier point behind.
void TDataEditorDlg::MoveSnapTo(double time) {
    SelectedIndex = -1;
    SelectedPoint = nullptr;
    SelectPoint(DataChart->NearestIndex(time));
}

// Covers the chart outside the anchors: one band ends at the earliest anchor and the other starts
// at the latest. The anchors are scanned for both ends, so their order does not matter. With fewer
// than two there is no range and the bands stay where they are.
void TDataEditorDlg::PlaceRangeBands() {
    const QList<QPointF> anchors = DataChart->AnchorsSeries->points();
    if (anchors.size() < 2) {
        return;
    }
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (const QPointF& anchor : anchors) {
        low = std::min(low, TDataEditorChart::TimeOf(anchor));
        high = std::max(high, TDataEditorChart::TimeOf(anchor));
    }
    // The huge times stand for open ends, so the outer edges stay out of view however far the time
    // axis is scrolled.
    DataChart->SetBand(DataChart->leftBand, -1e100, low);
    DataChart->SetBand(DataChart->rightBand, high, 1e100);
}

// To be called after the mode, the tags or the anchors change. The operations need range mode, a
// data tag whose entry is editable, and at least two anchors to span a range; replace and merge
// also need the reference series to be active. The bands are placed again even when the buttons
// end up disabled.
void TDataEditorDlg::UpdateOperationButtons() {
    const bool enabled = RangeModeRB->isChecked() && DataTag && DataChart->AnchorsSeries->count() >= 2 &&
                         TagEntry() && TagEntry()->Editable;
    for (QPushButton* button : {DelAboveBtn, DelBelowBtn, FollowBtn, RestoreBtn}) {
        button->setEnabled(enabled);
    }
    const bool withReference = enabled && DataChart->IsSeriesActive(DataChart->ReferenceSeries);
    ReplaceBtn->setEnabled(withReference);
    MergeBtn->setEnabled(withReference);
    PlaceRangeBands();
}

// The start is the latest of three times: the first anchor, the first point of the given series if
// it has one, and the left edge of the view. With anchors at 10 and 20, a series from 12 to 18 and
// a view from 11 to 25, it is 12. Without anchors it is the largest double, which lies after any
// end and so gives an empty range.
double TDataEditorDlg::OperationStart(QXYSeries* series) const {
    double start = std::numeric_limits<double>::max();
    for (const QPointF& anchor : DataChart->AnchorsSeries->points()) {
        start = std::min(start, TDataEditorChart::TimeOf(anchor));
    }
    if (series && series->count() > 0) {
        double first = std::numeric_limits<double>::max();
        for (const QPointF& point : series->points()) {
            first = std::min(first, TDataEditorChart::TimeOf(point));
        }
        start = std::max(start, first);
    }
    return std::max(start, TimeZoom.VisibleFromLow());
}

// Mirror of OperationStart: the earliest of the last anchor, the last series point and the right
// edge of the view. In the same example that is the smallest of 20, 18 and 25, so 18.
double TDataEditorDlg::OperationEnd(QXYSeries* series) const {
    double end = std::numeric_limits<double>::lowest();
    for (const QPointF& anchor : DataChart->AnchorsSeries->points()) {
        end = std::max(end, TDataEditorChart::TimeOf(anchor));
    }
    if (series && series->count() > 0) {
        double last = std::numeric_limits<double>::lowest();
        for (const QPointF& point : series->points()) {
            last = std::max(last, TDataEditorChart::TimeOf(point));
        }
        end = std::min(end, last);
    }
    return std::min(end, TimeZoom.VisibleToLow());
}

// Changes the model first and then redraws the chart from it. The user is asked before anything is
// touched, and points outside the anchors or scrolled out of view are not in the range passed on.
// The order of the questions must match the operation numbers, which start at 1.
void TDataEditorDlg::RunOperation(int operation) {
    static const char* const questions[] = {
        "Do you really want to DELETE the 'Data line' points ABOVE the 'Base line'?",
        "Do you really want to DELETE the 'Data line' points BELOW the 'Base line'?",
        "Do you really want the 'Data line' to FOLLOW the 'Base line'?",
        "Do you really want the 'Data line' to FOLLOW the 'Reference line'?",
        "Do you really want to MERGE the 'Reference line' points into the 'Data line'?",
        "Do you really want to RESTORE the 'Data line' points with those from the 'Original line'?",
    };
    if (operation < 1 || operation > 6 || !DataTag ||
        !Prompt().Confirm(this, QString::fromLatin1(questions[operation - 1]))) {
        return;
    }
    if ((operation == 4 || operation == 5) && !ReferenceTag) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Only following the reference cuts the range to the reference's own extent, as there is no
    // line to follow beyond its ends. A merge uses the anchors and the view alone.
    QXYSeries* cut = operation == 4 ? DataChart->ReferenceSeries : nullptr;
    const double start = OperationStart(cut);
    const double end = OperationEnd(cut);
    switch (operation) {
        case 1:
        case 2:
        case 3:
            DataTag->ApplyBaseLine(BaseLineTag.get(), operation, start, end);
            break;
        case 4:
            // Following the reference is the same work as following the base line, so it passes 3
            // as well, with the reference tag in place of the base line.
            DataTag->ApplyBaseLine(ReferenceTag, 3, start, end);
            break;
        case 5:
            DataTag->MergeFrom(ReferenceTag, start, end);
            break;
        default:
            DataTag->RestoreOriginals(start, end);
            break;
    }
    // The operation worked on the tag alone, so the chart's points are filled again from it before
    // the series that depend on them are copied.
    TDataEditorChartSeries points(DataChart->PointsSeries);
    DataTag->FillSeries(&points, false);
    DataChart->CopySources();
    QApplication::restoreOverrideCursor();
}

// Adds to the active tag, or gives an existing point at that time a new value. The position must
// lie inside the plot, the edited period and the visible part of both axes, otherwise nothing
// happens.
void TDataEditorDlg::AddPointAtMouse(const QPoint& viewportPoint) {
    if (!ActiveTag || !DataChart->InsidePlot(viewportPoint)) {
        return;
    }
    const QPointF value = DataChart->ValueAt(viewportPoint);
    const double time = value.x();
    // The tests are strict, so the edges themselves are refused. Written as negated comparisons,
    // they also refuse a NaN.
    if (!(time > periodStart_ && time < periodEnd_) ||
        !(time > TimeZoom.VisibleFromLow() && time < TimeZoom.VisibleToLow()) ||
        !(value.y() > ValueZoom.VisibleFromHigh() && value.y() < ValueZoom.VisibleToHigh())) {
        return;
    }
    TDataEditorPoint* point = ActiveTag->SetValue(time, value.y());
    // One chart point per time, as in the model: a point at the same time takes the new value.
    QScatterSeries* series = DataChart->ActiveSeries;
    QList<QPointF> points = series->points();
    points.erase(std::remove_if(points.begin(), points.end(),
                                [time](const QPointF& p) { return TDataEditorChart::TimeOf(p) == time; }),
                 points.end());
    // The value is taken from the model's point, so the chart shows what was stored and not the
    // raw mouse position.
    const QPointF added(ChartTime(time), point->Value);
    // The insert keeps the series ordered by time, which KeyNavigate needs: there the next index
    // has to be the next point in time.
    points.insert(std::lower_bound(points.begin(), points.end(), added,
                                   [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }),
                  added);
    series->replace(points);
    DataChart->CopySources();
    MoveSnapTo(time);
    // In range mode the new point can be the second anchor, the one that completes the range and
    // allows the operations.
    if (RangeModeRB->isChecked() && series->count() >= 2) {
        UpdateOperationButtons();
    }
}

// Ends a drag by carrying the chart point's new position into the model. Without a drag, only a
// shift-click does something: it adds a point.
void TDataEditorDlg::DataChartMouseUp(const QPoint& viewportPoint, Qt::KeyboardModifiers modifiers) {
    if (!Dragging) {
        if (modifiers & Qt::ShiftModifier) {
            AddPointAtMouse(viewportPoint);
        }
        return;
    }
    QScatterSeries* series = DataChart->ActiveSeries;
    if (SelectedPoint && ActiveTag && SelectedIndex >= 0 && SelectedIndex < series->count()) {
        const QPointF dragged = series->at(SelectedIndex);
        const double y = RoundEditedValue(dragged.y(), ActiveTag->Decimals);
        // The rounded value is compared, so a drag too small to alter the value at the tag's
        // decimals does not mark the tag as modified.
        if (y != SelectedPoint->Value) {
            SelectedPoint->Value = y;
            SelectedPoint->SetChanged(true);
            ActiveTag->Modified = true;
        }
        const double x = TDataEditorChart::TimeOf(dragged);
        // Only range mode lets a point move in time. The difference in days is turned into
        // milliseconds, and less than half a millisecond counts as chart rounding: 0.3 ms is
        // ignored, 2 ms is a move.
        if (RangeModeRB->isChecked() && std::abs(x - SelectedPoint->Time) * 86400000.0 >= 0.5) {
            SelectedPoint->SetChanged(true);
            ActiveTag->Modified = true;
            SelectedPoint->Time = x;
            // A point may have been dragged past its neighbour, so the model and the series are
            // both put back into time order, and the bands follow the anchors.
            ActiveTag->SortPoints();
            QList<QPointF> points = series->points();
            std::sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
            series->replace(points);
            DataChart->CopySources();
            PlaceRangeBands();
        }
    } else if (SelectedIndex >= 0 && SelectedIndex < series->count() && !SelectedPoint) {
        // A drag without a model point (a read-only tag) is put back.
        TDataEditorChartSeries refill(series);
        if (series == DataChart->PointsSeries && DataTag) {
            DataTag->FillSeries(&refill, false);
            DataChart->CopySources();
        }
    }
    Dragging = false;
    ShowSelectedPoint();
}

// Steps to the neighbouring point, -1 for the earlier and 1 for the later one, and stops at the
// ends of the series. A neighbour on or beyond the edge of the view is scrolled into it first.
void TDataEditorDlg::KeyNavigate(int direction) {
    QScatterSeries* series = DataChart->ActiveSeries;
    const int next = SelectedIndex + direction;
    if (SelectedIndex < 0 || next < 0 || next >= series->count()) {
        return;
    }
    const double x = TDataEditorChart::TimeOf(series->at(next));
    if (direction < 0 && x <= TimeZoom.VisibleFromLow()) {
        // The position is counted in steps from the start of the period. With a step of 0.01 days
        // and a point 0.5 days in, 50 - 10 gives 40, which leaves 10 steps between the left edge
        // and the point.
        TimeZoom.SetPosition(static_cast<int>((x - periodStart_) / TimeZoom.Step - 10));
        TimeScrollChange();
    } else if (direction > 0 && x >= TimeZoom.VisibleToLow()) {
        TimeZoom.SetPosition(static_cast<int>((x - periodStart_) / TimeZoom.Step - 90));
        TimeScrollChange();
    }
    MoveSnapTo(x);
}

// Deletes the selected point from both model and chart. In range mode the last two anchors cannot
// be deleted, since a range needs both.
void TDataEditorDlg::DeleteSelected() {
    QScatterSeries* series = DataChart->ActiveSeries;
    const bool range = RangeModeRB->isChecked();
    if (SelectedIndex < 0 || SelectedIndex >= series->count() || (range && series->count() <= 2)) {
        return;
    }
    const double time = TDataEditorChart::TimeOf(series->at(SelectedIndex));
    if (time < TimeZoom.VisibleFromLow() || time > TimeZoom.VisibleToLow()) {
        return;  // not on screen: not deleted by a key
    }
    if (TDataEditorPoint* point = ModelPointAt(time)) {
        // The model point's own time is passed, because the time read from the chart may differ
        // from it by a fraction of a millisecond.
        ActiveTag->DeletePoint(point->Time);
    }
    series->remove(SelectedIndex);
    DataChart->CopySources();
    // After the removal the same index holds the next point. Deleting index 3 of 5 selects the old
    // index 4; deleting the last one leaves nothing selected.
    const int index = SelectedIndex;
    SelectedIndex = -1;
    SelectedPoint = nullptr;
    if (index < series->count()) {
        SelectPoint(index);
    }
    if (range) {
        UpdateOperationButtons();
    }
}

// Alt is tested first, and its combinations end here without reaching QDialog. Alt with up or down
// changes the tag row and needs no active tag; left and right move along the points.
void TDataEditorDlg::keyReleaseEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int key = event->key();
    if (modifiers & Qt::AltModifier) {
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            const int row = TagBox->currentRow() + (key == Qt::Key_Up ? -1 : 1);
            if (row >= 0 && row < TagBox->count()) {
                TagBox->setCurrentRow(row);  // runs TagBoxClick
            }
            return;
        }
        if (ActiveTag && !Dragging && (key == Qt::Key_Left || key == Qt::Key_Right)) {
            KeyNavigate(key == Qt::Key_Left ? -1 : 1);
        }
        return;
    }
    if (!ActiveTag || Dragging) {
        QDialog::keyReleaseEvent(event);
        return;
    }
    if ((modifiers & Qt::ControlModifier) && key == Qt::Key_Delete) {
        DeleteSelected();
    } else if ((modifiers & Qt::ShiftModifier) && key == Qt::Key_Insert) {
        AddPointAtMouse(DataChart->mapFromGlobal(QCursor::pos()));
    } else {
        QDialog::keyReleaseEvent(event);
    }
}

// Brings the scroll bar and the axis in line with TimeZoom, which holds the real state, so callers
// change TimeZoom first. The bar's signals are blocked to keep these updates from coming back as
// user scrolling.
void TDataEditorDlg::TimeScrollChange() {
    const QSignalBlocker block(TimeScroll);
    // The range goes first, since a scroll bar clips a new value to the range it has at that
    // moment.
    TimeScroll->setRange(0, TimeZoom.Maximum);
    TimeScroll->setValue(TimeZoom.Position);
    DataChart->TimeAxis()->setRange(QDateTime::fromMSecsSinceEpoch(qint64(ChartTime(TimeZoom.VisibleFromLow()))),
                                    QDateTime::fromMSecsSinceEpoch(qint64(ChartTime(TimeZoom.VisibleToLow()))));
}

// The value axis reads the High pair of bounds, where the time axis reads the Low pair.
// AddPointAtMouse tests against the same pair, so the two must be changed together.
void TDataEditorDlg::ValScrollChange() {
    const QSignalBlocker block(ValScroll);
    ValScroll->setRange(0, ValueZoom.Maximum);
    ValScroll->setValue(ValueZoom.Position);
    DataChart->ValueAxis()->setRange(ValueZoom.VisibleFromHigh(), ValueZoom.VisibleToHigh());
}

void TDataEditorDlg::ZoomOrgTimeBtnClick() {
    TimeZoom.Reset(periodStart_, periodEnd_);
    ZoomOutTimeBtn->setEnabled(false);
    ZoomInTimeBtn->setEnabled(true);
    TimeScrollChange();
}

void TDataEditorDlg::ZoomInTimeBtnClick() {
    TimeZoom.ZoomIn(false);
    ZoomOutTimeBtn->setEnabled(true);
    ZoomInTimeBtn->setEnabled(TimeZoom.CanZoomIn());
    TimeScrollChange();
}

// Once the scroll range is down to two pages or less, the step out goes to the original view,
// which also disables the zoom-out button.
void TDataEditorDlg::ZoomOutTimeBtnClick() {
    if (TimeZoom.Maximum <= 2 * TZoomWindow::kPage) {
        ZoomOrgTimeBtnClick();
        return;
    }
    TimeZoom.ZoomOut(false);
    ZoomInTimeBtn->setEnabled(TimeZoom.CanZoomIn());
    TimeScrollChange();
}

// Fits the value axis to the combined range of the data and reference tags, to the one that is
// present, or to 0 to 100 with neither.
void TDataEditorDlg::ZoomOrgValBtnClick() {
    double low = 0, high = 100;
    if (DataTag && ReferenceTag) {
        low = std::min(DataTag->MinValue, ReferenceTag->MinValue);
        high = std::max(DataTag->MaxValue, ReferenceTag->MaxValue);
    } else if (DataTag || ReferenceTag) {
        const TDataEditorTag* tag = DataTag ? DataTag : ReferenceTag;
        low = tag->MinValue;
        high = tag->MaxValue;
    }
    // The data tag's limit bands are shown whole: the range takes in its lo-lo and hi-hi
    // limits, with a margin in which the outer bands show.
    if (DataTag && std::isfinite(DataTag->LoLoLimit) && std::isfinite(DataTag->HiHiLimit) &&
        DataTag->LoLoLimit <= DataTag->HiHiLimit) {
        low = std::min(low, DataTag->LoLoLimit);
        high = std::max(high, DataTag->HiHiLimit);
        // The margin is 5% of the range, applied only where a limit lies closer than that to the
        // edge. Values from 20 to 60 with limits 10 and 90 give 10 to 90, a margin of 4 and a
        // final range of 6 to 94.
        const double margin = (high - low) * 0.05;
        if (DataTag->LoLoLimit - low < margin)
            low = DataTag->LoLoLimit - margin;
        if (high - DataTag->HiHiLimit < margin)
            high = DataTag->HiHiLimit + margin;
    }
    ValueZoom.Reset(low, high);
    ZoomOutValBtn->setEnabled(false);
    ZoomInValBtn->setEnabled(true);
    ValScrollChange();
}

void TDataEditorDlg::ZoomInValBtnClick() {
    ValueZoom.ZoomIn(true);
    ZoomOutValBtn->setEnabled(true);
    ZoomInValBtn->setEnabled(ValueZoom.CanZoomIn());
    ValScrollChange();
}

// Works like the time zoom: at two pages or less it returns to the fitted range, which is computed
// again from the current tags.
void TDataEditorDlg::ZoomOutValBtnClick() {
    if (ValueZoom.Maximum <= 2 * TZoomWindow::kPage) {
        ZoomOrgValBtnClick();
        return;
    }
    ValueZoom.ZoomOut(true);
    ZoomInValBtn->setEnabled(ValueZoom.CanZoomIn());
    ValScrollChange();
}
