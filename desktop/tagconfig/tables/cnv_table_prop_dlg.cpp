/*
 * Lets the user edit one conversion from device to engineering values, either as a grid of points
 * with a chart or as a script body that can be tested. The constructor builds both pages, loads
 * the record through editor_ and shows the page for its mode; from then on the radio buttons
 * decide which page OK, Import and Export work on. The grid's text is the working copy of the
 * points, and the chart, the column swap, saving and export each read it again through GridRows.
 * OK passes a checked record to editor_ together with target_, which outlives a failed attempt,
 * and the dialog is accepted only after the save succeeds.
 */
#include "desktop/tagconfig/tables/cnv_table_prop_dlg.h"

#include <QChart>
#include <QChartView>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "datastore/sql/connection.h"
#include "datastore/values/device_value_conversion.h"
#include "datastore/values/script_runner.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/check_marks.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/common/edit_numbers.h"
#include "desktop/tagconfig/tables/table_files.h"

namespace {

// The order must match the header labels set in BuildTableSheet.
enum TConversionGridColumn { kCnvDeviceColumn, kCnvEngineeringColumn };
// Import and export pass the same key to the file helpers.
const QString kConversionFolderKey = QStringLiteral("cnvtable");

// A cell that was never given an item has a null pointer here and reads as empty text.
QString CnvCellText(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// The grid owns the item created here. Both branches make the grid emit itemChanged, so code that
// fills many cells blocks its signals first.
void SetCnvCellText(QTableWidget* grid, int row, int column, const QString& text) {
    if (QTableWidgetItem* item = grid->item(row, column)) {
        item->setText(text);
    } else {
        grid->setItem(row, column, new QTableWidgetItem(text));
    }
}

// The test edits are marked each on its own: every one that holds no number turns red.
bool ReadTestEdit(QLineEdit* edit, double* value) {
    // A good number also sets an empty style sheet, which removes the red of an earlier attempt.
    const bool read = ReadEditNumber(edit->text(), value);
    edit->setStyleSheet(read ? QString() : QStringLiteral("background-color: red;"));
    return read;
}

}  // namespace

TCnvTablePropDlg::TCnvTablePropDlg(QWidget* owner, TVardelDatabase* connection, int conversionId)
    : QDialog(owner), editor_(connection) {
    // Negative ids count as new too: -1 becomes 0, which ConversionId reports until a save assigns
    // an id.
    target_.id = std::max(conversionId, 0);
    setWindowTitle(QStringLiteral("Conversion table/script"));
    nameEdit = NewNamedEdit(this, "nameEdit", kTableNameLength);
    ModeBox =
        new QGroupBox(QStringLiteral(" Convert from device values to engineering values by using a "), this);
    ModeBox->setObjectName(QStringLiteral("ModeBox"));
    TableRB = new QRadioButton(QStringLiteral("Conversion Table"), ModeBox);
    TableRB->setObjectName(QStringLiteral("TableRB"));
    ScriptRB = new QRadioButton(QStringLiteral("Conversion function (JavaScript)"), ModeBox);
    ScriptRB->setObjectName(QStringLiteral("ScriptRB"));
    auto* modeLayout = new QHBoxLayout(ModeBox);
    modeLayout->addWidget(TableRB);
    modeLayout->addWidget(ScriptRB);
    modeLayout->addStretch();

    ConversionControl = new QStackedWidget(this);
    ConversionControl->setObjectName(QStringLiteral("ConversionControl"));
    // Both pages must be built before the connections below, since CnvList and ScriptBtn are null
    // until then.
    BuildTableSheet();
    BuildScriptSheet();

    SwapBtn = NewNamedButton(this, "SwapBtn", QStringLiteral("Swap Cols."));
    ImportBtn = NewNamedButton(this, "ImportBtn", QStringLiteral("Import ..."));
    ExportBtn = NewNamedButton(this, "ExportBtn", QStringLiteral("Export ..."));
    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("&OK"));
    OkBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("&Cancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name"), nameEdit);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {SwapBtn, ImportBtn, ExportBtn}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(ModeBox);
    layout->addWidget(ConversionControl, 1);
    layout->addLayout(buttons);
    resize(760, 520);

    // The radio buttons are connected through clicked, which setChecked does not emit. ShowMode
    // can therefore set them without being called again.
    connect(TableRB, &QRadioButton::clicked, this, &TCnvTablePropDlg::TableRBClick);
    connect(ScriptRB, &QRadioButton::clicked, this, &TCnvTablePropDlg::ScriptRBClick);
    connect(SwapBtn, &QPushButton::clicked, this, &TCnvTablePropDlg::SwapBtnClick);
    connect(ImportBtn, &QPushButton::clicked, this, &TCnvTablePropDlg::ImportBtnClick);
    connect(ExportBtn, &QPushButton::clicked, this, &TCnvTablePropDlg::ExportBtnClick);
    connect(ScriptBtn, &QPushButton::clicked, this, &TCnvTablePropDlg::ScriptBtnClick);
    connect(OkBtn, &QPushButton::clicked, this, &TCnvTablePropDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // User edits in the grid redraw the chart through this signal; code that fills the grid with
    // signals blocked must call UpdateChart itself.
    connect(CnvList, &QTableWidget::itemChanged, this, &TCnvTablePropDlg::CnvListEdited);

    // FormCreate
    const TConversionRecord record = editor_.Load(conversionId);
    nameEdit->setText(record.name);
    // For a table conversion the memo keeps the default body from BuildScriptSheet, so a switch to
    // script mode starts from there.
    if (record.mode == TConversionRecord::kScript) {
        ScriptMemo->setPlainText(record.script);
    }
    // A script record brings no points, which leaves a grid of empty rows only.
    SetGridPoints(record.points);
    // Comes after the grid is filled because ShowMode draws the chart, and SetGridPoints does not.
    // Any mode other than kScript is shown as a table.
    ShowMode(record.mode == TConversionRecord::kScript ? TConversionRecord::kScript
                                                       : TConversionRecord::kTable);
}

// Ownership follows the Qt calls: the chart takes the series and the axes, and the view takes the
// chart, so the raw pointers need no delete.
void TCnvTablePropDlg::BuildTableSheet() {
    TableSheet = new QWidget(ConversionControl);
    TableSheet->setObjectName(QStringLiteral("TableSheet"));
    CnvList = new QTableWidget(0, 2, TableSheet);
    CnvList->setObjectName(QStringLiteral("CnvList"));
    CnvList->setHorizontalHeaderLabels({QStringLiteral("Device value"), QStringLiteral("Engineering value")});
    CnvList->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Rows are addressed by index while both of their cells are written. With sorting on, the
    // first write could move the row, and the second would land in another one.
    CnvList->setSortingEnabled(false);

    auto* chart = new QChart;
    chart->legend()->hide();
    chartSeries = new QLineSeries;
    chartSeries->setName(QStringLiteral("Conversion"));
    chartSeries->setColor(Qt::blue);
    chartSeries->setPointsVisible(false);
    chart->addSeries(chartSeries);
    auto* bottomAxis = new QValueAxis;
    bottomAxis->setTitleText(QStringLiteral("Device value (input)"));
    auto* leftAxis = new QValueAxis;
    leftAxis->setTitleText(QStringLiteral("Engineering value (output)"));
    chart->addAxis(bottomAxis, Qt::AlignBottom);
    chart->addAxis(leftAxis, Qt::AlignLeft);
    // An axis can be attached only when it and the series already belong to the chart, so
    // addSeries and both addAxis calls come first. The attachment is what lets the ranges set in
    // UpdateChart scale the curve.
    chartSeries->attachAxis(bottomAxis);
    chartSeries->attachAxis(leftAxis);
    theChart = new QChartView(chart, TableSheet);
    theChart->setObjectName(QStringLiteral("theChart"));
    theChart->setRenderHint(QPainter::Antialiasing);

    auto* layout = new QHBoxLayout(TableSheet);
    layout->addWidget(CnvList, 2);
    layout->addWidget(theChart, 3);
    ConversionControl->addWidget(TableSheet);
}

// The function head and the closing brace are plain labels around the memo. Only the memo's text,
// the body, is tested, saved and exported.
void TCnvTablePropDlg::BuildScriptSheet() {
    ScriptSheet = new QWidget(ConversionControl);
    ScriptSheet->setObjectName(QStringLiteral("ScriptSheet"));
    ScriptHintLab = new QLabel(
        QStringLiteral(
            "Write the body of the function: dDeviceValue is the value in device units, dFactor and "
            "dOffset the tag's factor and offset; return the value in engineering units."),
        ScriptSheet);
    ScriptHintLab->setObjectName(QStringLiteral("ScriptHintLab"));
    ScriptHintLab->setWordWrap(true);
    ScriptMemo = new QPlainTextEdit(ScriptSheet);
    ScriptMemo->setObjectName(QStringLiteral("ScriptMemo"));
    ScriptMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ScriptMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    ScriptMemo->setTabChangesFocus(false);
    ScriptMemo->setPlainText(kDefaultConversionScript);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* head =
        new QLabel(QStringLiteral("function ConvertValue(dDeviceValue, dFactor, dOffset)\n{"), ScriptSheet);
    head->setFont(fixed);
    auto* tail = new QLabel(QStringLiteral("}"), ScriptSheet);
    tail->setFont(fixed);

    TestBox = new QGroupBox(QStringLiteral("Test "), ScriptSheet);
    TestBox->setObjectName(QStringLiteral("TestBox"));
    // The starting values 0, 1 and 0 are the arguments ScriptRuns also uses, so an untouched Test
    // tries the same case as the check behind OK.
    ValueEdit = NewNamedEdit(TestBox, "ValueEdit", 32);
    ValueEdit->setText(QStringLiteral("0"));
    FactorEdit = NewNamedEdit(TestBox, "FactorEdit", 32);
    FactorEdit->setText(QStringLiteral("1"));
    OffsetEdit = NewNamedEdit(TestBox, "OffsetEdit", 32);
    OffsetEdit->setText(QStringLiteral("0"));
    ScriptBtn = NewNamedButton(TestBox, "ScriptBtn", QStringLiteral("Test"));
    resultEdit = NewNamedEdit(TestBox, "resultEdit", 64);
    resultEdit->setReadOnly(true);
    auto* testForm = new QFormLayout(TestBox);
    testForm->addRow(QStringLiteral("Device value"), ValueEdit);
    testForm->addRow(QStringLiteral("Factor"), FactorEdit);
    testForm->addRow(QStringLiteral("Offset"), OffsetEdit);
    testForm->addRow(ScriptBtn, resultEdit);

    auto* code = new QVBoxLayout;
    code->addWidget(ScriptHintLab);
    code->addWidget(head);
    code->addWidget(ScriptMemo, 1);
    code->addWidget(tail);
    auto* layout = new QHBoxLayout(ScriptSheet);
    layout->addLayout(code, 3);
    layout->addWidget(TestBox, 1, Qt::AlignTop);
    ConversionControl->addWidget(ScriptSheet);
}

// Keeps the radio buttons, the visible page and the Swap button in step. The hidden page keeps its
// content, so the user can switch back and forth without losing either form; OK saves only the
// chosen one.
void TCnvTablePropDlg::ShowMode(int mode) {
    const bool script = mode == TConversionRecord::kScript;
    ScriptRB->setChecked(script);
    TableRB->setChecked(!script);
    ConversionControl->setCurrentWidget(script ? ScriptSheet : TableSheet);
    SwapBtn->setEnabled(!script);
    UpdateChart();
}

void TCnvTablePropDlg::TableRBClick() {
    ShowMode(TConversionRecord::kTable);
}

void TCnvTablePropDlg::ScriptRBClick() {
    ShowMode(TConversionRecord::kScript);
}

// Blank rows are included, so an index in the list is also the row in the grid. SwapBtnClick
// relies on this when it writes back.
QList<TConversionCells> TCnvTablePropDlg::GridRows() const {
    QList<TConversionCells> rows;
    for (int row = 0; row < CnvList->rowCount(); ++row) {
        rows.append(
            {CnvCellText(CnvList, row, kCnvDeviceColumn), CnvCellText(CnvList, row, kCnvEngineeringColumn)});
    }
    return rows;
}

// Replaces the whole grid. The caller has to redraw the chart afterwards, as the edit signal is
// held back here.
void TCnvTablePropDlg::SetGridPoints(const QList<QPointF>& points) {
    // Without the blocker each written cell would rebuild the chart: two points give 2 + 50 rows,
    // which means 104 writes.
    const QSignalBlocker blocker(CnvList);
    CnvList->clearContents();
    CnvList->setRowCount(static_cast<int>(points.size()) + kEmptyRows);
    for (int row = 0; row < CnvList->rowCount(); ++row) {
        const bool point = row < points.size();
        SetCnvCellText(CnvList, row, kCnvDeviceColumn, point ? EditNumberText(points[row].x()) : QString());
        SetCnvCellText(CnvList, row, kCnvEngineeringColumn,
                       point ? EditNumberText(points[row].y()) : QString());
    }
}

void TCnvTablePropDlg::CnvListEdited() {
    UpdateChart();
}

// Rebuilds the curve from the grid's text, so it can be called at any time after the pages are
// built. Rows that cannot be drawn are left out without a message.
void TCnvTablePropDlg::UpdateChart() {
    QList<QPointF> points;
    for (const TConversionCells& row : GridRows()) {
        double device = 0;
        double engineering = 0;
        // A cell that is no number yet is not drawn; saving names it.
        if (row.IsPoint() && ReadEditNumber(row.device, &device) &&
            ReadEditNumber(row.engineering, &engineering)) {
            points.append({device, engineering});
        }
    }
    // Points may be typed in any order, while the line must run from left to right. The stable
    // sort keeps points with equal device values in grid order, and the sorted ends supply the x
    // range below.
    std::stable_sort(points.begin(), points.end(),
                     [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    chartSeries->replace(points);
    // The series is already cleared at this point. Without points there is no first, last, lowest
    // or highest one to read, so the axes keep their ranges.
    if (points.isEmpty()) {
        return;
    }
    const auto [lowY, highY] = std::minmax_element(
        points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    // An axis needs some width even when all values are equal: 5 and 5 become 4 and 6, while 0 and
    // 100 stay as they are.
    const auto widen = [](double low, double high) {
        return low < high ? std::pair{low, high} : std::pair{low - 1, high + 1};
    };
    const auto [xMin, xMax] = widen(points.first().x(), points.last().x());
    const auto [yMin, yMax] = widen(lowY->y(), highY->y());
    QChart* chart = theChart->chart();
    // Taking the first axis of each direction relies on BuildTableSheet having added exactly one
    // of each.
    chart->axes(Qt::Horizontal).first()->setRange(xMin, xMax);
    chart->axes(Qt::Vertical).first()->setRange(yMin, yMax);
}

void TCnvTablePropDlg::SwapBtnClick() {
    if (!Prompt().Confirm(this, QStringLiteral("Do you really want to swap the columns"))) {
        return;
    }
    {
        // Holds back the redraw for every single cell; one UpdateChart follows when all rows are
        // done.
        const QSignalBlocker blocker(CnvList);
        // The rows are a copy taken before the first write. Reading the grid in the loop instead
        // would find the device cell already overwritten when the engineering cell is to be
        // filled.
        const QList<TConversionCells> rows = GridRows();
        for (int row = 0; row < rows.size(); ++row) {
            if (rows[row].IsPoint()) {
                // The texts change places as typed, without being read as numbers, so a swap
                // neither rounds a value nor fails on an unfinished entry.
                SetCnvCellText(CnvList, row, kCnvDeviceColumn, rows[row].engineering);
                SetCnvCellText(CnvList, row, kCnvEngineeringColumn, rows[row].device);
            }
        }
    }
    UpdateChart();
}

// Shared by OK and Export. The script is really run, once, through ScriptRuns, so a body that
// fails for device value 0, factor 1 and offset 0 is refused.
bool TCnvTablePropDlg::CheckScript() {
    const QString script = ScriptMemo->toPlainText();
    if (script.trimmed().isEmpty() || !editor_.ScriptRuns(script)) {
        ShowFailedCheck(this, {QString(), QStringLiteral("ScriptMemo")});
        return false;
    }
    return true;
}

// Checks the name, then the content, and only then touches the conversion's rows. Each failure
// returns with the dialog still open and the input in place, so the user can correct it and press
// OK again.
void TCnvTablePropDlg::OkBtnClick() {
    ShowFailedCheck(this, {});
    if (nameEdit->text().isEmpty()) {
        ShowFailedCheck(this, {QString(), QStringLiteral("nameEdit")});
        return;
    }
    // Filled only for the chosen mode; what the other page holds is not part of the saved record.
    TConversionRecord record;
    record.name = nameEdit->text();
    record.mode = ScriptRB->isChecked() ? TConversionRecord::kScript : TConversionRecord::kTable;
    if (record.mode == TConversionRecord::kScript) {
        if (!CheckScript()) {
            return;
        }
        record.script = ScriptMemo->toPlainText();
    } else {
        // Every point is read and checked before the transaction begins, so no message
        // waits for the user while the database is locked.
        QString message;
        // Reading stops at the first cell that is no number, so the user sees one message for each
        // attempt. CheckPoints then judges the points as a whole.
        if (!TConversionEditor::ReadPoints(GridRows(), &record.points, &message)) {
            Prompt().ShowError(this, message);
            return;
        }
        message = TConversionEditor::CheckPoints(record.points);
        if (!message.isEmpty()) {
            Prompt().ShowMessage(this, message);
            return;
        }
    }
    QString error;
    // target_ is a member handed over by reference, so an id set during a save stays known to the
    // dialog.
    if (!editor_.Save(record, target_, &error)) {
        Prompt().ShowError(this, error);
        return;
    }
    accept();
}

// Runs the memo's present text with the three test values; nothing is saved.
void TCnvTablePropDlg::ScriptBtnClick() {
    double values[3] = {0, 0, 0};
    bool read = true;
    for (auto [edit, value] :
         {std::pair{ValueEdit, &values[0]}, {FactorEdit, &values[1]}, {OffsetEdit, &values[2]}}) {
        // ReadTestEdit must stand left of the &&. The other way round, a first bad edit would stop
        // the later ones from being read, and with \"abc\" in two edits only one would turn red.
        read = ReadTestEdit(edit, value) && read;
    }
    if (!read) {
        return;
    }
    QVariant result;
    TVardelDatabase* database = editor_.Database();
    if (!RunConversionScript(database, ScriptMemo->toPlainText(), result, values[0], values[1], values[2])) {
        Prompt().ShowError(this, database->LastError);
        return;
    }
    double number = 0;
    // A result that cannot be taken as a number empties the field.
    resultEdit->setText(ScriptResultAsNumber(result, number) ? EditNumberText(number) : QString());
}

// The file goes to the page that is showing: as text into the memo or as points into the grid. It
// replaces what was there, and the database is unchanged until OK.
void TCnvTablePropDlg::ImportBtnClick() {
    QStringList lines;
    if (!ImportTableFile(this, kConversionFolderKey, &lines)) {
        return;
    }
    if (ScriptRB->isChecked()) {
        ScriptMemo->setPlainText(lines.join(QLatin1Char('\n')));
        return;
    }
    SetGridPoints(TConversionEditor::ImportPoints(lines));
    // Needed because SetGridPoints blocks the signal that would otherwise redraw the chart.
    UpdateChart();
}

// The file name is asked for first, but the file is written only after the content has passed.
// Points must be readable numbers yet do not go through CheckPoints, so a table with a single
// point can be exported although OK would refuse it.
void TCnvTablePropDlg::ExportBtnClick() {
    const QString file = AskTableExportFile(this, kConversionFolderKey);
    if (file.isEmpty()) {
        return;
    }
    QStringList lines;
    if (ScriptRB->isChecked()) {
        ShowFailedCheck(this, {});
        if (!CheckScript()) {
            return;
        }
        lines = TConversionEditor::ScriptLines(ScriptMemo->toPlainText());
    } else {
        QList<QPointF> points;
        QString message;
        if (!TConversionEditor::ReadPoints(GridRows(), &points, &message)) {
            Prompt().ShowError(this, message);
            return;
        }
        lines = TConversionEditor::ExportLines(points);
    }
    SaveTableFile(this, file, lines);
}
