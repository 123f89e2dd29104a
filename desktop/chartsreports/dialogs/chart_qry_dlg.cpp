/*
 * Edits one query of a chart or report: its name, SQL, time-outs and optional flags. The
 * constructor copies the caller's values into the controls and runs the query at once, so the grid
 * shows data from the start. ExecuteQuery tests the text as it stands in the editor, with the
 * time-outs as they stand in the spin boxes, and ShowRows fills the grid. OK runs the query again
 * and writes to the caller's variables only if that succeeds, so those variables must outlive the
 * dialog.
 */
#include "desktop/chartsreports/dialogs/chart_qry_dlg.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextCursor>
#include <QVBoxLayout>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/check_marks.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/pickers/tag_selector_dlg.h"

namespace {

// QUERYNAME holds 40 characters.
constexpr int kQueryNameLength = 40;
// Separate bits of the flags value: 0x11 means both. OkBtnClick composes the whole value from the
// two check boxes, so a new flag needs handling there as well as in the constructor.
constexpr int kCsvOnlyFlag = 0x01;
constexpr int kProhibitEmptyFlag = 0x10;

QSpinBox* NewTimeoutSpin(QWidget* parent, const char* name, int minimum, int maximum, int value) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // Set before the value, which would otherwise be limited to the spin box's default range of 0
    // to 99.
    spin->setRange(minimum, maximum);
    spin->setSuffix(QStringLiteral(" s"));
    spin->setValue(value);
    return spin;
}

}  // namespace

// Name, SQL and both time-outs must not be null, as they are read here; `flags` may be null for
// callers without flags. The picker gets its own copy of the location, so browsing for a tag does
// not change the location the query is tested with.
TChartQryDlg::TChartQryDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree, QString* name,
                           QString* sql, int* baseTimeout, int* dayTimeout, int locationId, TDateTime periodStart,
                           TDateTime periodEnd, const QList<TReportParameter*>* parameters, int* flags)
    : QDialog(owner),
      connection_(connection),
      locationTree_(locationTree),
      name_(name),
      sql_(sql),
      baseTimeout_(baseTimeout),
      dayTimeout_(dayTimeout),
      flags_(flags),
      pickerLocationId_(locationId) {
    // What stays the same for every test run is set once; ExecuteQuery adds the time-outs each
    // time.
    input_.database = connection;
    input_.locationId = locationId;
    input_.periodStart = periodStart;
    input_.periodEnd = periodEnd;
    input_.parameters = parameters;

    setWindowTitle(QStringLiteral("Query properties"));
    nameEdit = NewNamedEdit(this, "nameEdit", kQueryNameLength);
    qryEdit = new QPlainTextEdit(this);
    qryEdit->setObjectName(QStringLiteral("qryEdit"));
    // Keeps the line breaks of the SQL as they were typed; long lines scroll.
    qryEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* hint = new QLabel(QStringLiteral("You may use the variables :startOfPeriod, :endOfPeriod, :now and "
                                           ":locationID within the query. These variables will automatically be set "
                                           "to the selected period and location."),
                            this);
    hint->setWordWrap(true);
    rows_ = new QStandardItemModel(this);
    resultGrid = new QTableView(this);
    resultGrid->setObjectName(QStringLiteral("resultGrid"));
    resultGrid->setModel(rows_);
    resultGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultGrid->verticalHeader()->setVisible(false);
    resultGrid->setWordWrap(false);
    TestBtn = NewNamedButton(this, "TestBtn", QStringLiteral("Test"));
    TagBtn = NewNamedButton(this, "TagBtn", QStringLiteral("Insert Tag ID"));
    baseTimeoutSpin = NewTimeoutSpin(this, "baseTimeoutSpin", 30, 900, 60);
    dayTimeoutSpin = NewTimeoutSpin(this, "dayTimeoutSpin", 0, 60, 0);
    CSVonlyCB = new QCheckBox(QStringLiteral("Include in XML as CSV only"), this);
    CSVonlyCB->setObjectName(QStringLiteral("CSVonlyCB"));
    ProhibitCB = new QCheckBox(QStringLiteral("Prohibit empty dataset"), this);
    ProhibitCB->setObjectName(QStringLiteral("ProhibitCB"));
    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("&OK"));
    OkBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("&Cancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Query name"), nameEdit);
    auto* timeouts = new QHBoxLayout;
    timeouts->addWidget(new QLabel(QStringLiteral("Base time-out"), this));
    timeouts->addWidget(baseTimeoutSpin);
    timeouts->addWidget(new QLabel(QStringLiteral("Time-out per day"), this));
    timeouts->addWidget(dayTimeoutSpin);
    timeouts->addStretch();
    timeouts->addWidget(TagBtn);
    timeouts->addWidget(TestBtn);
    auto* flagRow = new QHBoxLayout;
    flagRow->addWidget(CSVonlyCB);
    flagRow->addWidget(ProhibitCB);
    flagRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(qryEdit, 2);
    layout->addLayout(timeouts);
    layout->addLayout(flagRow);
    layout->addWidget(resultGrid, 3);
    layout->addLayout(ClosingButtonRow({OkBtn, CancelBtn}));
    resize(640, 560);

    connect(TestBtn, &QPushButton::clicked, this, &TChartQryDlg::TestBtnClick);
    connect(TagBtn, &QPushButton::clicked, this, &TChartQryDlg::TagBtnClick);
    connect(OkBtn, &QPushButton::clicked, this, &TChartQryDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    nameEdit->setText(*name_);
    qryEdit->setPlainText(*sql_);
    // A stored value outside the range is moved to its nearest limit: a base time-out of 10 shows
    // as 30, and OK then stores 30.
    baseTimeoutSpin->setValue(*baseTimeout_);
    dayTimeoutSpin->setValue(*dayTimeout_);
    // Without a flags variable there is nowhere to store the choices, so the boxes are hidden.
    CSVonlyCB->setVisible(flags_ != nullptr);
    ProhibitCB->setVisible(flags_ != nullptr);
    if (flags_) {
        CSVonlyCB->setChecked((*flags_ & kCsvOnlyFlag) != 0);
        ProhibitCB->setChecked((*flags_ & kProhibitEmptyFlag) != 0);
    }
    // Comes last because it needs the controls and input_ filled. The result is ignored: a query
    // that fails is reported, but the dialog still opens so that it can be corrected.
    ExecuteQuery();
}

// Blank SQL returns false without a message, a failed run returns false after showing the error.
// In both cases the grid keeps the rows of the last successful run.
bool TChartQryDlg::ExecuteQuery() {
    const QString sql = qryEdit->toPlainText();
    if (sql.trimmed().isEmpty()) {
        return false;
    }
    input_.baseTimeout = baseTimeoutSpin->value();
    input_.dayTimeout = dayTimeoutSpin->value();
    TQueryTestResult result;
    QString error;
    if (!RunQueryTest(input_, sql, &result, &error)) {
        Prompt().ShowError(this, error);
        return false;
    }
    lastCommandTimeout_ = result.commandTimeout;
    ShowRows(result);
    return true;
}

void TChartQryDlg::ShowRows(const TQueryTestResult& result) {
    // This also removes the columns and headers, so both are set again before the rows. A result
    // without rows therefore still shows its column names.
    rows_->clear();
    rows_->setColumnCount(static_cast<int>(result.columns.size()));
    rows_->setHorizontalHeaderLabels(result.columns);
    for (const QStringList& row : result.rows) {
        QList<QStandardItem*> items;
        for (const QString& value : row) {
            items << new QStandardItem(value);
        }
        // The model takes ownership of the items, and the next clear deletes them.
        rows_->appendRow(items);
    }
    resultGrid->resizeColumnsToContents();
}

// The name is checked first, which spares a database run when it is blank. Nothing is written
// before both checks pass, so after a failed check or Cancel the caller's values are unchanged.
// The name is trimmed only for the test and stored as typed, while the SQL is stored trimmed.
void TChartQryDlg::OkBtnClick() {
    ShowFailedCheck(this, {});
    if (nameEdit->text().trimmed().isEmpty()) {
        ShowFailedCheck(this, {QString(), QStringLiteral("nameEdit")});
        return;
    }
    // Blank SQL is refused here as well, since ExecuteQuery returns false for it.
    if (!ExecuteQuery()) {
        ShowFailedCheck(this, {QString(), QStringLiteral("qryEdit")});
        return;
    }
    *name_ = nameEdit->text();
    *sql_ = qryEdit->toPlainText().trimmed();
    *baseTimeout_ = baseTimeoutSpin->value();
    *dayTimeout_ = dayTimeoutSpin->value();
    if (flags_) {
        *flags_ = (CSVonlyCB->isChecked() ? kCsvOnlyFlag : 0) | (ProhibitCB->isChecked() ? kProhibitEmptyFlag : 0);
    }
    accept();
}

void TChartQryDlg::TagBtnClick() {
    int tagId = 0;
    // Passing the member lets the next pick start from the location that this one left behind.
    TTagSelectorDlg picker(this, connection_, &pickerLocationId_, &tagId, QString(), locationTree_, nullptr, false,
                           false);
    // The picker can be accepted without a usable tag, so the id is checked as well.
    if (DialogRunner().Exec(picker) != QDialog::Accepted || tagId <= 0) {
        return;
    }
    const QString id = QString::number(tagId);
    QTextCursor cursor = qryEdit->textCursor();
    const bool hadSelection = cursor.hasSelection();
    // Read before the insertion, which replaces the selection and moves the cursor.
    const int start = cursor.selectionStart();
    cursor.insertText(id);
    cursor.setPosition(start);
    // If text was selected, the new id is selected in its place, so another pick replaces it
    // again: "1002" selected at 40 and tag 57 picked leaves 40 to 42 selected. Otherwise the
    // cursor stays in front of the id.
    if (hadSelection) {
        cursor.setPosition(start + static_cast<int>(id.size()), QTextCursor::KeepAnchor);
    }
    // textCursor gave a copy; the text has already changed through it, but the visible cursor
    // moves only when the copy is set back.
    qryEdit->setTextCursor(cursor);
    qryEdit->setFocus();
}
