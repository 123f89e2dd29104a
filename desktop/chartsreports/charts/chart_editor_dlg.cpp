/*
 * Lets the user edit a chart's general properties, axes, series and lines on a copy, and writes
 * back to the draft only on OK. The constructor copies the chart and looks up the query of each
 * series, BuildForm makes the pages, and FillLists shows the contents. Selecting an axis, series
 * or line rebuilds its property form with pointers straight into the copy, so adding or removing a
 * series or line must be followed at once by a refill. Which query feeds a series is kept beside
 * the chart, in a list with the same order as the series, and becomes bindings on OK.
 */
#include "desktop/chartsreports/charts/chart_editor_dlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/chartsreports/charts/chart_definition_draft.h"
#include "desktop/chartsreports/charts/chart_definition_preview.h"
#include "desktop/chartsreports/charts/chart_property_form.h"

namespace {

// The names are lookup keys as well as the combo box's text: ShowAxis passes the chosen one to
// AxisByName.
const QStringList& ChartAxisNames() {
    static const QStringList names = {QStringLiteral("left"),    QStringLiteral("right"),   QStringLiteral("top"),
                                      QStringLiteral("bottom"),  QStringLiteral("custom0"), QStringLiteral("custom1"),
                                      QStringLiteral("custom2"), QStringLiteral("custom3")};
    return names;
}

// The tab widget takes ownership of the page; the layout goes back through the reference, so one
// variable serves page after page.
QWidget* ChartEditorPage(QTabWidget* pages, const QString& title, QVBoxLayout*& layout) {
    auto* page = new QWidget;
    layout = new QVBoxLayout(page);
    pages->addTab(page, title);
    return page;
}

// A list with Add and Delete under it, on a page.
QListWidget* ChartEditorList(QVBoxLayout* layout, QPushButton*& add, QPushButton*& remove) {
    // Created without a parent; adding them to the page's layout gives the widgets their owner.
    // The caller connects the buttons.
    auto* list = new QListWidget;
    list->setMaximumHeight(120);
    layout->addWidget(list);
    auto* buttons = new QHBoxLayout;
    add = new QPushButton(QStringLiteral("Add"));
    remove = new QPushButton(QStringLiteral("Delete"));
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    layout->addLayout(buttons);
    return list;
}

// A series name no other series of the chart has (compared without case).
QString FreeChartSeriesName(const TChartTemplate& chart) {
    // Starts just above the count, which is free unless series were deleted or renamed. With
    // Series2 and Series3 left, Series3 is taken and Series4 returned. Uniqueness matters because
    // bindings find a series by its name.
    for (int n = chart.Series.size() + 1;; ++n) {
        const QString name = QStringLiteral("Series%1").arg(n);
        const bool taken = std::any_of(chart.Series.begin(), chart.Series.end(), [&](const TChartSeries& series) {
            return series.Name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!taken) {
            return name;
        }
    }
}

}  // namespace

// Keeps the draft pointer for the query columns and for OK, so the draft must outlive the dialog's
// use of it. seriesQuery_ gets one entry per series: the index of its query in the draft, or a
// value below 0 for none.
TChartEditorDlg::TChartEditorDlg(QWidget* owner, TVardelDatabase* connection, TChartDefinitionDraft* draft)
    : QDialog(owner), connection_(connection), draft_(draft), chart_(draft->Chart) {
    queryChoices_ << QStringLiteral("(none)");
    for (const TChartDraftQuery& query : draft->Queries) {
        queryChoices_ << query.Name;
    }
    for (const TChartSeries& series : chart_.Series) {
        seriesQuery_.append(BoundQueryIndex(*draft, series.Name));
    }
    BuildForm();
    FillLists();
}

void TChartEditorDlg::BuildForm() {
    setWindowTitle(QStringLiteral("Edit Chart"));
    resize(520, 560);
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget;
    layout->addWidget(Pages);
    QVBoxLayout* page = nullptr;

    ChartEditorPage(Pages, QStringLiteral("Chart"), page);
    ChartForm = new TChartPropertyForm;
    page->addWidget(ChartForm);
    // The form gets addresses of members of chart_, which stay put for the dialog's life.
    ChartForm->AddText(QStringLiteral("Title"), &chart_.Title);
    ChartForm->AddText(QStringLiteral("Subtitle"), &chart_.SubTitle);
    ChartForm->AddText(QStringLiteral("Foot"), &chart_.Foot);
    ChartForm->AddColor(QStringLiteral("Title colour"), &chart_.TitleColor);
    ChartForm->AddColor(QStringLiteral("Background"), &chart_.BackgroundColor);
    ChartForm->AddColor(QStringLiteral("Plot area"), &chart_.PlotColor);
    ChartForm->AddInteger(QStringLiteral("Left margin"), &chart_.MarginLeft, 0, 100);
    ChartForm->AddInteger(QStringLiteral("Top margin"), &chart_.MarginTop, 0, 100);
    ChartForm->AddInteger(QStringLiteral("Right margin"), &chart_.MarginRight, 0, 100);
    ChartForm->AddInteger(QStringLiteral("Bottom margin"), &chart_.MarginBottom, 0, 100);
    ChartForm->AddBool(QStringLiteral("Legend"), &chart_.LegendVisible);
    ChartForm->AddChoice(QStringLiteral("Legend alignment"), &chart_.LegendAlignment,
                         {QStringLiteral("top"), QStringLiteral("bottom"), QStringLiteral("left"),
                          QStringLiteral("right")});
    ChartForm->AddInteger(QStringLiteral("Points per page"), &chart_.PointsPerPage, 0, 1000000);
    page->addStretch();

    ChartEditorPage(Pages, QStringLiteral("Axes"), page);
    AxisBox = new QComboBox;
    AxisBox->addItems(ChartAxisNames());
    page->addWidget(AxisBox);
    AxisForm = new TChartPropertyForm;
    page->addWidget(AxisForm);
    page->addStretch();
    // Connected after the items are added and AxisForm exists, since adding the first item already
    // changes the index. BuildForm shows the first axis itself at its end.
    connect(AxisBox, &QComboBox::currentIndexChanged, this, [this] { ShowAxis(); });

    ChartEditorPage(Pages, QStringLiteral("Series"), page);
    SeriesList = ChartEditorList(page, SeriesAddBtn, SeriesDelBtn);
    SeriesForm = new TChartPropertyForm;
    page->addWidget(SeriesForm);
    page->addStretch();
    connect(SeriesList, &QListWidget::currentRowChanged, this, [this] { ShowSeries(); });
    connect(SeriesAddBtn, &QPushButton::clicked, this, &TChartEditorDlg::SeriesAddBtnClick);
    connect(SeriesDelBtn, &QPushButton::clicked, this, &TChartEditorDlg::SeriesDelBtnClick);

    ChartEditorPage(Pages, QStringLiteral("Lines"), page);
    LinesList = ChartEditorList(page, LineAddBtn, LineDelBtn);
    LineForm = new TChartPropertyForm;
    page->addWidget(LineForm);
    page->addStretch();
    connect(LinesList, &QListWidget::currentRowChanged, this, [this] { ShowLine(); });
    connect(LineAddBtn, &QPushButton::clicked, this, &TChartEditorDlg::LineAddBtnClick);
    connect(LineDelBtn, &QPushButton::clicked, this, &TChartEditorDlg::LineDelBtnClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OkBtn = new QPushButton(QStringLiteral("&OK"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    connect(OkBtn, &QPushButton::clicked, this, &TChartEditorDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    ShowAxis();
}

void TChartEditorDlg::FillLists() {
    // Clearing and refilling would otherwise fire currentRowChanged and show entries halfway
    // through. The two Show calls at the end do it once, with both lists complete.
    const QSignalBlocker quietSeries(SeriesList);
    const QSignalBlocker quietLines(LinesList);
    SeriesList->clear();
    for (const TChartSeries& series : chart_.Series) {
        SeriesList->addItem(series.Name);
    }
    LinesList->clear();
    for (const TChartLine& line : chart_.Lines) {
        LinesList->addItem(line.Name);
    }
    // Selects the last entry, which is the new one after Add. An empty list gives -1, no
    // selection, and so an empty form.
    SeriesList->setCurrentRow(SeriesList->count() - 1);
    LinesList->setCurrentRow(LinesList->count() - 1);
    SeriesDelBtn->setEnabled(!chart_.Series.isEmpty());
    LineDelBtn->setEnabled(!chart_.Lines.isEmpty());
    ShowSeries();
    ShowLine();
}

void TChartEditorDlg::ShowAxis() {
    // Drops the fields of the previous axis first, so that an unknown name leaves an empty form.
    AxisForm->Clear();
    TChartAxis* axis = chart_.AxisByName(AxisBox->currentText());
    if (!axis) {
        return;
    }
    AxisForm->AddBool(QStringLiteral("Visible"), &axis->Visible);
    AxisForm->AddText(QStringLiteral("Title"), &axis->Title);
    AxisForm->AddColor(QStringLiteral("Title colour"), &axis->TitleColor);
    AxisForm->AddColor(QStringLiteral("Colour"), &axis->Color);
    AxisForm->AddBool(QStringLiteral("Grid"), &axis->Grid);
    AxisForm->AddBool(QStringLiteral("Date-time"), &axis->DateTime);
    AxisForm->AddText(QStringLiteral("Label format"), &axis->LabelFormat);
    AxisForm->AddBool(QStringLiteral("Automatic"), &axis->Automatic);
    AxisForm->AddNumber(QStringLiteral("Minimum"), &axis->Minimum);
    AxisForm->AddNumber(QStringLiteral("Maximum"), &axis->Maximum);
    AxisForm->AddBool(QStringLiteral("Right side"), &axis->RightSide);
    AxisForm->AddNumber(QStringLiteral("Start (%)"), &axis->StartPosition);
    AxisForm->AddNumber(QStringLiteral("End (%)"), &axis->EndPosition);
}

void TChartEditorDlg::ShowSeries() {
    SeriesForm->Clear();
    const int row = SeriesList->currentRow();
    if (row < 0 || row >= chart_.Series.size()) {
        return;
    }
    // The fields and the Kind callback keep referring to this element, so adding or removing a
    // series must rebuild the form before they are used again.
    TChartSeries& series = chart_.Series[row];
    SeriesForm->AddText(QStringLiteral("Name"), &series.Name);
    SeriesForm->AddText(QStringLiteral("Title"), &series.Title);
    // The order of the choices has to match the values of TSeriesKind, as the index is cast
    // directly.
    SeriesForm->AddChoiceIndex(QStringLiteral("Kind"), static_cast<int>(series.Kind),
                               {QStringLiteral("Line"), QStringLiteral("Points"), QStringLiteral("Area"),
                                QStringLiteral("Bar")},
                               [&series](int kind) { series.Kind = static_cast<TSeriesKind>(kind); });
    SeriesForm->AddBool(QStringLiteral("Stairs"), &series.Stairs);
    SeriesForm->AddBool(QStringLiteral("Marks"), &series.Marks);
    SeriesForm->AddColor(QStringLiteral("Colour"), &series.Color);
    SeriesForm->AddInteger(QStringLiteral("Line width"), &series.LineWidth, 1, 20);
    SeriesForm->AddChoice(QStringLiteral("Horizontal axis"), &series.HorizontalAxis,
                          {QStringLiteral("bottom"), QStringLiteral("top")});
    SeriesForm->AddChoice(QStringLiteral("Vertical axis"), &series.VerticalAxis,
                          {QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("custom0"),
                           QStringLiteral("custom1"), QStringLiteral("custom2"), QStringLiteral("custom3")});
    const QStringList columns = QueryColumns(seriesQuery_[row]);
    SeriesForm->AddOpenChoice(QStringLiteral("X field"), &series.XField, columns);
    SeriesForm->AddOpenChoice(QStringLiteral("Y field"), &series.YField, columns);
    // Choice 0 is "(none)"; choice n the draft's query n - 1.
    SeriesForm->AddChoiceIndex(QStringLiteral("Query"), seriesQuery_[row] + 1, queryChoices_,
                               [this, row](int choice) {
                                   seriesQuery_[row] = choice - 1;
                                   // ShowSeries clears the form whose callback is running, so the
                                   // rebuild waits until control is back in the event loop. With
                                   // `this` as context it is dropped if the dialog goes first.
                                   QTimer::singleShot(0, this, [this] { ShowSeries(); });  // its columns
                               });
    // The list shows a copy of the name, so it has to follow the typing. The connection is made
    // anew with each form, hence the captured row stays right.
    connect(qobject_cast<QLineEdit*>(SeriesForm->Field(QStringLiteral("Name"))), &QLineEdit::textChanged, this,
            [this, row](const QString& name) { SeriesList->item(row)->setText(name); });
}

QStringList TChartEditorDlg::QueryColumns(int index) {
    // Cached per query index for the life of the dialog, failures included, so a query is tried
    // once. The draft's query list must not change meanwhile.
    if (!queryColumns_.contains(index)) {
        QStringList columns;
        QString ignored;  // a query that does not run offers no columns; the fields stay free text
        if (connection_ && index >= 0) {
            ChartQueryFields(connection_, *draft_, index, columns, ignored);
        }
        // An empty first entry lets the user choose no field: columns A and B are offered as "",
        // A, B. An index below 0 offers just the empty entry.
        columns.prepend(QString());
        queryColumns_.insert(index, columns);
    }
    return queryColumns_.value(index);
}

void TChartEditorDlg::ShowLine() {
    LineForm->Clear();
    const int row = LinesList->currentRow();
    if (row < 0 || row >= chart_.Lines.size()) {
        return;
    }
    // As with series, the fields point into the list; FillLists rebuilds them after a line is
    // added or removed.
    TChartLine& line = chart_.Lines[row];
    LineForm->AddText(QStringLiteral("Name"), &line.Name);
    LineForm->AddChoice(QStringLiteral("Axis"), &line.Axis,
                        {QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("custom0"),
                         QStringLiteral("custom1"), QStringLiteral("custom2"), QStringLiteral("custom3")});
    LineForm->AddNumber(QStringLiteral("Value"), &line.Value);
    LineForm->AddColor(QStringLiteral("Colour"), &line.Color);
    LineForm->AddInteger(QStringLiteral("Width"), &line.Width, 1, 20);
    LineForm->AddBool(QStringLiteral("Active"), &line.Active);
}

void TChartEditorDlg::SeriesAddBtnClick() {
    TChartSeries series;
    series.Name = FreeChartSeriesName(chart_);
    chart_.Series.append(series);
    // Keeps seriesQuery_ parallel to the series; -1 is no query, choice 0 in the form.
    seriesQuery_.append(-1);
    FillLists();
}

void TChartEditorDlg::SeriesDelBtnClick() {
    const int row = SeriesList->currentRow();
    if (row < 0 || row >= chart_.Series.size()) {
        return;
    }
    chart_.Series.removeAt(row);
    // Has to remove the same row, or the later series would take their neighbours' queries.
    seriesQuery_.removeAt(row);
    FillLists();
}

void TChartEditorDlg::LineAddBtnClick() {
    TChartLine line;
    // Numbered from the count alone; the dialog finds lines by row, not by name.
    line.Name = QStringLiteral("Line%1").arg(chart_.Lines.size() + 1);
    chart_.Lines.append(line);
    FillLists();
}

void TChartEditorDlg::LineDelBtnClick() {
    const int row = LinesList->currentRow();
    if (row >= 0 && row < chart_.Lines.size()) {
        chart_.Lines.removeAt(row);
        FillLists();
    }
}

void TChartEditorDlg::OkBtnClick() {
    draft_->Chart = chart_;
    // Rebuilt from scratch, so that no binding stays under the old name of a renamed or deleted
    // series. If Series1 became Load on query 0, only Load is bound, to 0.
    draft_->Bindings.clear();
    for (int i = 0; i < chart_.Series.size(); ++i) {
        BindSeries(*draft_, chart_.Series[i].Name, seriesQuery_[i]);
    }
    accept();
}
