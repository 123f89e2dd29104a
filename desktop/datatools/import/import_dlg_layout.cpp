/*
 * Creates the widgets of the import wizard dialog and connects their signals to the handlers that
 * run it. BuildForm collects six pages, gives each one a tab and a place in the stacked widget
 * under the same index, and adds the button row. The page builders return widgets without a
 * parent, which the stack takes over when they are added, while the grid models and cell delegates
 * belong to the dialog. Edits in the two column grids come back through cellChanged lambdas that
 * do nothing while filling_ is set, so texts written by the code are not taken for user input.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "desktop/datatools/import/import_dlg.h"
#include "desktop/datatools/import/import_grid_delegates.h"
#include "desktop/datatools/import/import_grid_models.h"

namespace {

// Read-only grid for numbered text lines, shared by the raw and interim pages. The model has to be
// set before the widths, because a header ignores a width for a section it does not have yet. The
// first column gets 50 pixels, which is also the smallest width the user can drag a column to.
QTableView* NewLinesGrid(QWidget* parent, TImportLinesModel* model) {
    auto* grid = new QTableView(parent);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->horizontalHeader()->setMinimumSectionSize(50);
    grid->setColumnWidth(0, 50);
    grid->setColumnWidth(1, 1024);
    return grid;
}

// The spin box is made without a parent; adding it to a form layout hands it to the group box that
// owns the layout. A new spin box holds 0 and setRange pulls that inside the limits, so a range of
// 1 to 1000 starts at 1 and a range of 0 to 1000 starts at 0.
QSpinBox* NewImportSpin(int minimum, int maximum) {
    auto* spin = new QSpinBox;
    spin->setRange(minimum, maximum);
    return spin;
}

}  // namespace

// Has to run before any of the navigation or grid handlers, since they use the widget members set
// here without checking them for null.
void TImportDlg::BuildForm() {
    setWindowTitle(QStringLiteral("Import Data Wizard"));
    resize(624, 448);
    auto* layout = new QVBoxLayout(this);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("Import file"), this));
    FileNameEdit = new QLineEdit(this);
    // Disabled because the name is for display; the user cannot type another file here.
    FileNameEdit->setEnabled(false);
    fileRow->addWidget(FileNameEdit, 1);
    layout->addLayout(fileRow);

    PageTabs = new QTabBar(this);
    WizardControl = new QStackedWidget(this);
    // The order of this list fixes the page numbers: raw data is 0, file format is 3 and preview
    // is 5. The page constants used for navigation must follow the same order, and Next and
    // Previous rely on neighbouring pages being one apart.
    const QList<QPair<QString, QWidget*>> pages{
        {QStringLiteral("Raw data"), BuildRawDataPage()},       {QStringLiteral("Preprocess script"), BuildScriptPage()},
        {QStringLiteral("Interim data"), BuildInterimPage()},   {QStringLiteral("File format"), BuildFormatPage()},
        {QStringLiteral("Column properties"), BuildColumnsPage()}, {QStringLiteral("Preview"), BuildPreviewPage()}};
    // Tab and page are added in the same pass, so one index serves both; SetPage depends on that.
    for (const auto& [title, page] : pages) {
        PageTabs->addTab(title);
        WizardControl->addWidget(page);
    }
    layout->addWidget(PageTabs);
    layout->addWidget(WizardControl, 1);

    auto* buttons = new QHBoxLayout;
    auto* loadBtn = new QPushButton(QStringLiteral("Load properties from file"), this);
    auto* saveBtn = new QPushButton(QStringLiteral("Save properties to file"), this);
    PrevBtn = new QPushButton(QStringLiteral("&Previous"), this);
    PrevBtn->setEnabled(false);
    NextBtn = new QPushButton(QStringLiteral("&Next"), this);
    // The default button reacts to Enter, so the keyboard alone can step through the wizard.
    NextBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
    buttons->addWidget(loadBtn);
    buttons->addWidget(saveBtn);
    buttons->addStretch(1);
    buttons->addWidget(PrevBtn);
    buttons->addWidget(NextBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);

    connect(loadBtn, &QPushButton::clicked, this, &TImportDlg::LoadBtnClick);
    connect(saveBtn, &QPushButton::clicked, this, &TImportDlg::SaveBtnClick);
    connect(PrevBtn, &QPushButton::clicked, this, &TImportDlg::PrevBtnClick);
    connect(NextBtn, &QPushButton::clicked, this, &TImportDlg::NextBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // tabBarClicked reports -1 for a click beside the tabs, hence the lower bound.
    // WizardControlChanging must come before SetPage, as it decides by the page being left:
    // leaving the script page runs the script, and a failed script keeps the wizard where it is.
    // WizardControlChange comes last because it works on the page that is then current.
    connect(PageTabs, &QTabBar::tabBarClicked, this, [this](int page) {
        if (page >= 0 && page != CurrentPage() && WizardControlChanging(page)) {
            SetPage(page);
            WizardControlChange();
        }
    });
    // The tab bar moves to a clicked tab after the click was handled, and a wheel or key
    // moves it without one: it always shows the page the wizard is on.
    connect(PageTabs, &QTabBar::currentChanged, this, [this](int tab) {
        // Putting the index back emits currentChanged once more, but then the tab equals the
        // current page and the chain ends. After a refused click this is what returns the bar to
        // the old tab.
        if (tab != CurrentPage())
            PageTabs->setCurrentIndex(CurrentPage());
    });
}

QWidget* TImportDlg::BuildRawDataPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    rawModel_ = new TImportLinesModel(this);
    RawGrid = NewLinesGrid(page, rawModel_);
    layout->addWidget(RawGrid, 1);
    ScriptCB = new QCheckBox(QStringLiteral("Preprocess raw data using JavaScript"), page);
    layout->addWidget(ScriptCB);
    // Uses clicked and not toggled, so the handler answers the user; a setChecked call from code
    // does not run the script or change the tabs.
    connect(ScriptCB, &QCheckBox::clicked, this, &TImportDlg::ScriptCBClick);
    return page;
}

QWidget* TImportDlg::BuildScriptPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* note = new QLabel(QStringLiteral("The Edit-window below can be used to define a preprocess function that takes "
                                           "the raw data as input and returning the interim data as result."),
                            page);
    note->setWordWrap(true);
    layout->addWidget(note);
    // The labels above and below the editor show the function head and its braces. The user types
    // the body alone, and that is the text RunPreprocessScript passes on.
    layout->addWidget(new QLabel(QStringLiteral("function PreprocessRawData(sRawData)"), page));
    layout->addWidget(new QLabel(QStringLiteral("{"), page));
    ScriptEdit = new QPlainTextEdit(page);
    ScriptEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab puts a tab character in the script instead of moving the focus to the next widget.
    ScriptEdit->setTabChangesFocus(false);
    // The starting body returns its input, so an untouched script leaves the interim data equal to
    // the raw data.
    ScriptEdit->setPlainText(QStringLiteral("var sInterimData = sRawData;\nreturn sInterimData;"));
    layout->addWidget(ScriptEdit, 1);
    layout->addWidget(new QLabel(QStringLiteral("}"), page));
    return page;
}

QWidget* TImportDlg::BuildInterimPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // Gets its lines later, from RunPreprocessScript or ScriptCBClick, which both pass it the
    // address of InterimLines.
    interimModel_ = new TImportLinesModel(this);
    InterimGrid = NewLinesGrid(page, interimModel_);
    layout->addWidget(InterimGrid);
    return page;
}

QWidget* TImportDlg::BuildFormatPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;

    auto* presentation = new QGroupBox(QStringLiteral(" Data presentation: "), page);
    auto* presentationForm = new QFormLayout(presentation);
    FieldSepList = new QComboBox(presentation);
    DecimalSepList = new QComboBox(presentation);
    TextMarkerList = new QComboBox(presentation);
    FillNumberedCombo(FieldSepList, FieldSeparatorEntries());
    FillNumberedCombo(DecimalSepList, DecimalSeparatorEntries());
    FillNumberedCombo(TextMarkerList, TextMarkerEntries());
    presentationForm->addRow(QStringLiteral("Field seperator"), FieldSepList);
    presentationForm->addRow(QStringLiteral("Decimal  seperator"), DecimalSepList);
    presentationForm->addRow(QStringLiteral("Text marker"), TextMarkerList);
    top->addWidget(presentation);

    auto* dateTime = new QGroupBox(QStringLiteral(" Date/Time format: "), page);
    auto* dateTimeForm = new QFormLayout(dateTime);
    FormatList = new QComboBox(dateTime);
    // The listed formats are suggestions; another one can be typed in.
    FormatList->setEditable(true);
    FormatList->addItems({QStringLiteral("yyyy/mm/dd hh:nn:ss"), QStringLiteral("dd/mm/yyyy hh:nn:ss"),
                          QStringLiteral("mm/dd/yyyy hh:nn:ss"), QStringLiteral("yyyymmddhhnnss"),
                          QStringLiteral("ddmmyyyyhhnnss"), QStringLiteral("mmddyyyyhhnnss")});
    // The limits are symmetric around zero, so offsets can go equally far in both directions.
    TimeZoneSpin = NewImportSpin(-FileProperties::kMaxTimeZoneHours, FileProperties::kMaxTimeZoneHours);
    dateTimeForm->addRow(QStringLiteral("Format"), FormatList);
    dateTimeForm->addRow(QStringLiteral("Time zone offset (hours)"), TimeZoneSpin);
    top->addWidget(dateTime);
    layout->addLayout(top);

    auto* rows = new QGroupBox(QStringLiteral(" Row settings: "), page);
    auto* rowsForm = new QFormLayout(rows);
    // Zero is allowed for the three header rows and means that the file has no such row; the tag
    // grid code tests for it. Record rows count from 1, so their spin boxes cannot go lower.
    NamesRowSpin = NewImportSpin(0, 1000);
    CodesRowSpin = NewImportSpin(0, 1000);
    UnitsRowSpin = NewImportSpin(0, 1000);
    FirstRowSpin = NewImportSpin(1, 1000);
    LastRowSpin = NewImportSpin(1, 1000);
    IncludeEdit = new QLineEdit(rows);
    ExcludeEdit = new QLineEdit(rows);
    rowsForm->addRow(QStringLiteral("Names row"), NamesRowSpin);
    rowsForm->addRow(QStringLiteral("Codes row"), CodesRowSpin);
    rowsForm->addRow(QStringLiteral("Units row"), UnitsRowSpin);
    rowsForm->addRow(QStringLiteral("First record row"), FirstRowSpin);
    rowsForm->addRow(QStringLiteral("Last record row (counted from bottom of file, 1 is last row)"), LastRowSpin);
    rowsForm->addRow(QStringLiteral("Import record only if a row contains one of the following phrases"), IncludeEdit);
    rowsForm->addRow(QStringLiteral("Skip record if a row contains one of the following phrases"), ExcludeEdit);
    rowsForm->addRow(new QLabel(QStringLiteral("Put a single phrase between quotes ('), if it exists out of multiple words."), rows));
    layout->addWidget(rows);

    // Any change here lets NamesRowSpinChange move the lower limit of the first record row.
    // valueChanged also fires when code sets a different value, so the limit follows in that case
    // too.
    for (QSpinBox* spin : {NamesRowSpin, CodesRowSpin, UnitsRowSpin, TimeZoneSpin})
        connect(spin, &QSpinBox::valueChanged, this, &TImportDlg::NamesRowSpinChange);
    return page;
}

QWidget* TImportDlg::BuildColumnsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Timestamp columns"), page));
    // Row 0 is the date and row 1 the time. Column 1 holds the position the user edits and column
    // 2 the example that ShowTimestampExamples writes.
    TimestampGrid = new QTableWidget(2, 3, page);
    TimestampGrid->setHorizontalHeaderLabels(
        {QStringLiteral("Date/Time"), QStringLiteral("Field position"), QStringLiteral("Example value")});
    TimestampGrid->verticalHeader()->hide();
    TimestampGrid->setWordWrap(false);
    TimestampGrid->setColumnWidth(2, 200);
    // A view does not take ownership of a delegate, so the dialog is made its parent. The same
    // goes for the delegates of the tag grid.
    TimestampGrid->setItemDelegateForColumn(1, new TImportSpinDelegate(1, 4096, this));
    TimestampGrid->setMaximumHeight(90);
    layout->addWidget(TimestampGrid);
    ColumnTip = new QLabel(QStringLiteral("If Date and Time are combined in one column, choose the same column nr. for both."),
                           page);
    layout->addWidget(ColumnTip);

    layout->addWidget(new QLabel(QStringLiteral("Tag columns"), page));
    auto* tagRow = new QHBoxLayout;
    // Starts without rows. The columns are addressed through the column constants, so the labels
    // below must stand in the order of those constants.
    TagGrid = new QTableWidget(0, TagColumnCount, page);
    TagGrid->setHorizontalHeaderLabels({QStringLiteral("Assign to database Tag"), QStringLiteral("Field position"),
                                        QStringLiteral("Field length"), QStringLiteral("Example value"),
                                        QStringLiteral("Name"), QStringLiteral("Code"), QStringLiteral("Unit"),
                                        QStringLiteral("Factor"), QStringLiteral("Offset"), QStringLiteral("Reciproke"),
                                        QStringLiteral("Conversion table")});
    TagGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    TagGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    TagGrid->verticalHeader()->hide();
    TagGrid->setWordWrap(false);
    TagGrid->setColumnWidth(TagColumn, 170);
    // Returns a function that reads the list when it is called, not now. The delegate calls it
    // each time an editor opens, so entries changed after this point show up in the next
    // drop-down. It keeps a pointer, so the list has to outlive the delegate's use; both lists
    // passed below are members of the dialog.
    const auto entryTexts = [](const TNumberedList* entries) {
        return [entries] {
            QStringList texts;
            for (const TNumberedEntry& entry : *entries)
                texts << entry.Text;
            return texts;
        };
    };
    TagGrid->setItemDelegateForColumn(TagColumn, new TImportListDelegate(entryTexts(&tagEntries_), false, this));
    TagGrid->setItemDelegateForColumn(PositionColumn, new TImportSpinDelegate(1, 4096, this));
    TagGrid->setItemDelegateForColumn(LengthColumn, new TImportSpinDelegate(1, 32, this));
    // The flag true makes the list editable: a unit that is not among the known codes can be
    // typed. The tag and conversion lists pass false and accept listed entries alone.
    TagGrid->setItemDelegateForColumn(UnitColumn, new TImportListDelegate([this] { return unitCodes_; }, true, this));
    TagGrid->setItemDelegateForColumn(ConversionColumn,
                                      new TImportListDelegate(entryTexts(&conversionEntries_), false, this));
    tagRow->addWidget(TagGrid, 1);
    auto* tagButtons = new QVBoxLayout;
    UpBtn = new QPushButton(QStringLiteral("Up"), page);
    DownBtn = new QPushButton(QStringLiteral("Down"), page);
    AddInputBtn = new QPushButton(QStringLiteral("Add"), page);
    DelInputBtn = new QPushButton(QStringLiteral("Delete"), page);
    for (QPushButton* button : {UpBtn, DownBtn, AddInputBtn, DelInputBtn})
        tagButtons->addWidget(button);
    // No row has the focus yet, so there is nothing to move or delete. From here on TagListChange
    // sets these three buttons.
    UpBtn->setEnabled(false);
    DownBtn->setEnabled(false);
    DelInputBtn->setEnabled(false);
    tagButtons->addStretch(1);
    tagRow->addLayout(tagButtons);
    layout->addLayout(tagRow, 1);

    connect(UpBtn, &QPushButton::clicked, this, &TImportDlg::upBtnClick);
    connect(DownBtn, &QPushButton::clicked, this, &TImportDlg::downBtnClick);
    connect(AddInputBtn, &QPushButton::clicked, this, &TImportDlg::AddInputBtnClick);
    connect(DelInputBtn, &QPushButton::clicked, this, &TImportDlg::DelInputBtnClick);
    connect(TagGrid, &QTableWidget::currentCellChanged, this, &TImportDlg::TagListChange);
    // Choosing another tag loads its conversion settings into the row; changing the position or
    // length reads the header and example texts again. The filling_ test stops the texts those
    // handlers write from starting them again.
    connect(TagGrid, &QTableWidget::cellChanged, this, [this](int row, int column) {
        if (filling_)
            return;
        if (column == TagColumn)
            TagTagColPropertiesEditValueChanged(row);
        else if (column == PositionColumn || column == LengthColumn)
            RefreshTagRow(row);
    });
    // Column 1 alone matters: the examples written to column 2 come through this signal as well
    // and must not trigger a new round.
    connect(TimestampGrid, &QTableWidget::cellChanged, this, [this](int, int column) {
        if (!filling_ && column == 1)
            ShowTimestampExamples();
    });
    return page;
}

QWidget* TImportDlg::BuildPreviewPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    previewModel_ = new TImportPreviewModel(this);
    PreviewGrid = new QTableView(page);
    PreviewGrid->setModel(previewModel_);
    PreviewGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PreviewGrid->verticalHeader()->hide();
    PreviewGrid->verticalHeader()->setDefaultSectionSize(20);
    layout->addWidget(PreviewGrid, 1);
    Progress = new QProgressBar(page);
    // A placeholder range; RunPreview and RunImportCommand set it to the number of interim lines
    // before they show the bar.
    Progress->setRange(0, 100);
    Progress->hide();
    layout->addWidget(Progress);
    return page;
}
