/*
 * Keeps one chart definition in memory as draft_ and edits it through a form with a preview that
 * runs the draft's queries. The constructor builds the widgets, loads the draft, sends a new chart
 * through the wizard and fills the form. Simple fields stay in the widgets until ReadControls
 * copies them to the draft; queries, parameters and the link state change in the draft directly.
 * ShowDraft must therefore run before RefreshPreview or OkBtnClick, which call ReadControls, or
 * blank widgets would overwrite loaded values. OK hands the draft to the saver.
 */
#include "desktop/chartsreports/charts/chart_prop_dlg.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>

#include "desktop/chartsreports/charts/chart_definition_loader.h"
#include "desktop/chartsreports/charts/chart_definition_preview.h"
#include "desktop/chartsreports/charts/chart_definition_rules.h"
#include "desktop/chartsreports/charts/chart_definition_saver.h"
#include "desktop/chartsreports/charts/chart_editor_dlg.h"
#include "desktop/chartsreports/charts/chart_wizard.h"
#include "desktop/chartsreports/dialogs/chart_qry_dlg.h"
#include "desktop/chartsreports/dialogs/rep_parm_prop_dlg.h"
#include "desktop/chartsreports/dialogs/report_parameter_entry.h"
#include "desktop/content/charts/chart_views.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "platform/ini_file.h"
#include "reportengine/charts/chart_template.h"

namespace {

// The order is fixed: a row's position selects its DisplayRight bit in ShowDraft and ReadControls,
// and DispBoxClickCheck passes the six rows on by position.
const char* const kChartDisplayItems[] = {"Anybody", "Visitors", "Operators", "Supervisors", "Administrators", "Nobody"};

// Static storage shared by all dialogs; the function stays empty until SetChartPreviewClock fills
// it, and RefreshPreview then falls back to Now().
std::function<TDateTime()>& ChartPreviewClock() {
    static std::function<TDateTime()> clock;
    return clock;
}

// An empty style sheet removes the mark and gives the control its normal look back.
void MarkChartField(QWidget* control, bool red) {
    control->setStyleSheet(red ? QStringLiteral("background-color: red;") : QString());
}

// The button has no parent here; Qt gives it one when the row's layout becomes part of a widget's
// layout.
QPushButton* AddChartButton(QBoxLayout* row, const QString& caption) {
    auto* button = new QPushButton(caption);
    row->addWidget(button);
    return button;
}

}  // namespace

// The order of the steps matters: the draft is loaded and the wizard run before ShowDraft, and the
// form is filled before the first RefreshPreview reads it back. A non-null chartId is kept and
// written on OK, so it must outlive the dialog.
TChartPropDlg::TChartPropDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree, int* chartId,
                             int locationId, TDateTime periodStart, TDateTime periodEnd, bool notAdministrator)
    : QDialog(owner),
      connection_(connection),
      locationTree_(locationTree),
      chartId_(chartId),
      periodStart_(periodStart),
      periodEnd_(periodEnd) {
    draft_.ChartId = chartId ? *chartId : 0;
    draft_.LocationId = locationId;
    draft_.NotAdministrator = notAdministrator;
    BuildForm();
    // Asks for 800 x 606 but no more than the screen offers, with 64 pixels of height held back:
    // an available height of 600 gives 536.
    if (const QScreen* screen = this->screen()) {
        const QSize available = screen->availableSize();
        resize(std::min(800, available.width()), std::min(606, available.height() - 64));
    }
    QString error;
    // A failed load is reported but does not stop construction; the dialog opens with the draft as
    // the loader left it.
    if (!LoadChartDefinition(connection_, draft_, error)) {
        Prompt().ShowMessage(this, error);
    }
    if (draft_.ChartId == 0) {
        RunNewChartWizard(this, connection_, locationTree_, draft_);
    }
    ShowDraft();
    FillParameterGrid();
    UpdateQueryButtons();
    // Called directly because toggled fires on a change only: a draft with the box unticked sends
    // no signal, and the size fields would stay enabled. The same holds for FixedPeriodCBClick.
    InstrumentBoxClick();
    FixedPeriodCBClick();
    RefreshPreview();
    // These controls are locked once here. The other query buttons and the parameter Delete button
    // are recomputed on selection changes, so their update methods test NotAdministrator
    // themselves.
    if (notAdministrator) {
        for (QWidget* control : {static_cast<QWidget*>(qryBox), static_cast<QWidget*>(qryAddBtn),
                                 static_cast<QWidget*>(ParAddBtn), static_cast<QWidget*>(ParDelBtn)}) {
            control->setEnabled(false);
        }
    }
    qorv::platform::TIniFile ini(DesktopIniFileName());
    importFolder = ini.ReadString(QStringLiteral("SETTINGS"), QStringLiteral("chartimportpath"));
    exportFolder = ini.ReadString(QStringLiteral("SETTINGS"), QStringLiteral("chartexportpath"));
}

// The folders are stored however the dialog was closed, so a folder picked before Cancel is
// remembered too.
TChartPropDlg::~TChartPropDlg() {
    qorv::platform::TIniFile ini(DesktopIniFileName());
    ini.WriteString(QStringLiteral("SETTINGS"), QStringLiteral("chartimportpath"), importFolder);
    ini.WriteString(QStringLiteral("SETTINGS"), QStringLiteral("chartexportpath"), exportFolder);
}

// Creates the widgets first and connects the signals last, so that the initial ticks, ranges and
// tab choice do not run handlers before the draft is loaded.
void TChartPropDlg::BuildForm() {
    setObjectName(QStringLiteral("ChartPropDlg"));
    setWindowTitle(QStringLiteral("Chart properties"));
    setMinimumSize(600, 480);
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    layout->addLayout(left, 1);
    auto* form = new QFormLayout;
    left->addLayout(form);
    nameEdit = new QLineEdit;
    nameEdit->setMaxLength(64);
    form->addRow(QStringLiteral("Name"), nameEdit);
    descEdit = new QPlainTextEdit;
    descEdit->setMaximumHeight(60);
    form->addRow(QStringLiteral("Description"), descEdit);
    DispBox = new QListWidget;
    for (const char* item : kChartDisplayItems) {
        auto* entry = new QListWidgetItem(QLatin1String(item), DispBox);
        // Without the selectable flag a row can be ticked but not highlighted.
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        entry->setCheckState(Qt::Unchecked);
    }
    DispBox->setMaximumHeight(110);
    form->addRow(QStringLiteral("Display to"), DispBox);
    InstrumentBox = new QCheckBox(QStringLiteral("Display chart as instrument on the Map page"));
    form->addRow(InstrumentBox);
    widthSpin = new QSpinBox;
    // A spin box clamps what it is given: a draft width of 2000 shows as 1280, and the next
    // ReadControls puts 1280 into the draft. The height, refresh and day ranges work the same way.
    widthSpin->setRange(4, 1280);
    heightSpin = new QSpinBox;
    heightSpin->setRange(4, 1024);
    refreshSpin = new QSpinBox;
    refreshSpin->setRange(1, 300);
    form->addRow(QStringLiteral("Width"), widthSpin);
    form->addRow(QStringLiteral("Height"), heightSpin);
    form->addRow(QStringLiteral("Refresh (s)"), refreshSpin);
    FixedPeriodCB = new QCheckBox(QStringLiteral("Use a fixed period"));
    form->addRow(FixedPeriodCB);
    auto* fixedRow = new QHBoxLayout;
    FixedPeriodSpin = new QSpinBox;
    FixedPeriodSpin->setRange(0, 31);
    FixedPeriodEdit = new QLineEdit;
    // The mask accepts digits but demands none and does not limit hours or minutes; OkBtnClick
    // checks the resulting period.
    FixedPeriodEdit->setInputMask(QStringLiteral("00:00:00;_"));
    FixedPeriodEdit->setMinimumWidth(80);
    fixedRow->addWidget(FixedPeriodSpin);
    fixedRow->addWidget(new QLabel(QStringLiteral("Day(s) and")));
    fixedRow->addWidget(FixedPeriodEdit);
    fixedRow->addWidget(new QLabel(QStringLiteral("(hh:mm:ss)")));
    form->addRow(new QLabel(QStringLiteral("Perform queries over the last ")));
    form->addRow(fixedRow);
    LinkGroup = new QGroupBox;
    auto* linkLayout = new QVBoxLayout(LinkGroup);
    LinkLab = new QLabel;
    LinkLab->setTextFormat(Qt::PlainText);  // names from the database
    UnlinkBtn = new QPushButton(QStringLiteral("Unshare"));
    linkLayout->addWidget(LinkLab);
    linkLayout->addWidget(UnlinkBtn);
    LinkGroup->hide();
    left->addWidget(LinkGroup);
    left->addStretch();
    auto* buttons = new QHBoxLayout;
    chartBtn = AddChartButton(buttons, QStringLiteral("Edit Chart"));
    ImportBtn = AddChartButton(buttons, QStringLiteral("Import ..."));
    ExportBtn = AddChartButton(buttons, QStringLiteral("Export ..."));
    OkBtn = AddChartButton(buttons, QStringLiteral("&OK"));
    CancelBtn = AddChartButton(buttons, QStringLiteral("Cancel"));
    left->addLayout(buttons);

    ChartControl = new QTabWidget;
    layout->addWidget(ChartControl, 2);
    auto* parameters = new QWidget;
    auto* parameterLayout = new QVBoxLayout(parameters);
    prmGrid = new QTreeWidget;
    prmGrid->setRootIsDecorated(false);
    prmGrid->setHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Value"), QStringLiteral("Description")});
    parameterLayout->addWidget(prmGrid);
    auto* parameterButtons = new QHBoxLayout;
    ParAddBtn = AddChartButton(parameterButtons, QStringLiteral("Add"));
    ParDelBtn = AddChartButton(parameterButtons, QStringLiteral("Delete"));
    ParChangeBtn = AddChartButton(parameterButtons, QStringLiteral("Change"));
    parameterLayout->addLayout(parameterButtons);
    ChartControl->addTab(parameters, QStringLiteral("Parameters"));
    auto* queries = new QWidget;
    auto* queryLayout = new QVBoxLayout(queries);
    qryBox = new QListWidget;
    queryLayout->addWidget(qryBox);
    auto* queryButtons = new QHBoxLayout;
    qryAddBtn = AddChartButton(queryButtons, QStringLiteral("Add"));
    qryDelBtn = AddChartButton(queryButtons, QStringLiteral("Delete"));
    qryCloneBtn = AddChartButton(queryButtons, QStringLiteral("Clone"));
    qryChangeBtn = AddChartButton(queryButtons, QStringLiteral("Change"));
    queryLayout->addLayout(queryButtons);
    ChartControl->addTab(queries, QStringLiteral("SQL"));
    PreviewSheet = new QWidget;
    // The layout starts empty and belongs to PreviewSheet; RefreshPreview puts the current preview
    // into it.
    new QVBoxLayout(PreviewSheet);
    ChartControl->addTab(PreviewSheet, QStringLiteral("Chart Preview"));
    // Chosen before currentChanged is connected below, so it does not start a preview of the still
    // empty draft.
    ChartControl->setCurrentWidget(PreviewSheet);

    connect(UnlinkBtn, &QPushButton::clicked, this, &TChartPropDlg::UnlinkBtnClick);
    connect(DispBox, &QListWidget::itemChanged, this, [this] { DispBoxClickCheck(); });
    connect(InstrumentBox, &QCheckBox::toggled, this, [this] { InstrumentBoxClick(); });
    // A new width or height resizes the existing preview at once, without running the queries
    // again.
    connect(widthSpin, &QSpinBox::valueChanged, this, [this] { InstrumentBoxClick(); });
    connect(heightSpin, &QSpinBox::valueChanged, this, [this] { InstrumentBoxClick(); });
    connect(FixedPeriodCB, &QCheckBox::toggled, this, [this] { FixedPeriodCBClick(); });
    connect(qryAddBtn, &QPushButton::clicked, this, &TChartPropDlg::qryAddBtnClick);
    connect(qryChangeBtn, &QPushButton::clicked, this, &TChartPropDlg::qryChangeBtnClick);
    // A double click calls the handler without going through the button, so the handler checks the
    // row itself.
    connect(qryBox, &QListWidget::itemDoubleClicked, this, [this] { qryChangeBtnClick(); });
    connect(qryCloneBtn, &QPushButton::clicked, this, &TChartPropDlg::qryCloneBtnClick);
    connect(qryDelBtn, &QPushButton::clicked, this, &TChartPropDlg::qryDelBtnClick);
    connect(qryBox, &QListWidget::currentRowChanged, this, [this] { UpdateQueryButtons(); });
    connect(ParAddBtn, &QPushButton::clicked, this, &TChartPropDlg::ParAddBtnClick);
    connect(ParChangeBtn, &QPushButton::clicked, this, &TChartPropDlg::ParChangeBtnClick);
    connect(prmGrid, &QTreeWidget::itemDoubleClicked, this, [this] { ParChangeBtnClick(); });
    connect(ParDelBtn, &QPushButton::clicked, this, &TChartPropDlg::ParDelBtnClick);
    connect(prmGrid, &QTreeWidget::currentItemChanged, this, [this] { UpdateParameterButtons(); });
    connect(chartBtn, &QPushButton::clicked, this, &TChartPropDlg::chartBtnClick);
    connect(ImportBtn, &QPushButton::clicked, this, &TChartPropDlg::ImportBtnClick);
    connect(ExportBtn, &QPushButton::clicked, this, &TChartPropDlg::ExportBtnClick);
    // Turning to the preview tab runs the queries again, which brings in edits made on the other
    // tabs.
    connect(ChartControl, &QTabWidget::currentChanged, this, [this] {
        if (ChartControl->currentWidget() == PreviewSheet) {
            RefreshPreview();
        }
    });
    connect(OkBtn, &QPushButton::clicked, this, &TChartPropDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Copies the draft into the widgets; the reverse is ReadControls, and a field added to one needs
// its line in the other. The parameter grid is not included, so callers run FillParameterGrid as
// well.
void TChartPropDlg::ShowDraft() {
    // Ticking the roles one by one fires itemChanged; the flag makes DispBoxClickCheck ignore it,
    // or the shortcuts would act on a half-filled list.
    showingDraft_ = true;
    nameEdit->setText(draft_.Name);
    descEdit->setPlainText(draft_.Description);
    for (int role = 1; role <= kChartDisplayRoles; ++role) {
        // Row role holds bit role - 1: a DisplayRight of 5 has bits 0 and 2 set and ticks rows 1
        // and 3, Visitors and Supervisors.
        DispBox->item(role)->setCheckState(draft_.DisplayRight & (1 << (role - 1)) ? Qt::Checked : Qt::Unchecked);
    }
    InstrumentBox->setChecked(draft_.Instrument);
    widthSpin->setValue(draft_.Width);
    heightSpin->setValue(draft_.Height);
    refreshSpin->setValue(draft_.RefreshRate);
    FixedPeriodCB->setChecked(draft_.UseFixedPeriod);
    FixedPeriodSpin->setValue(draft_.FixedDays);
    FixedPeriodEdit->setText(draft_.FixedTime);
    // The group shows for any state but Unlinked, while the Unshare button appears for a Linked
    // chart alone; the other case gets the template wording.
    LinkGroup->setVisible(draft_.Link != TChartLinkState::Unlinked);
    UnlinkBtn->setVisible(draft_.Link == TChartLinkState::Linked);
    LinkGroup->setTitle(draft_.Link == TChartLinkState::Linked
                            ? QStringLiteral("This chart is cloned, sharing queries and visual properties with ")
                            : QStringLiteral("This template chart shares queries and visual properties with a/o "));
    LinkLab->setText(draft_.LinkText);
    FillQueryBox();
    showingDraft_ = false;
}

void TChartPropDlg::ReadControls() {
    draft_.Name = nameEdit->text();
    // A plain text edit has no length limit of its own, so the text is cut to 254 characters here,
    // whereas the name is limited by its widget.
    draft_.Description = descEdit->toPlainText().left(254);
    // Rebuilt from zero so that unticked roles lose their bit. Anybody and Nobody have no bit;
    // they count through the role ticks they bring about.
    draft_.DisplayRight = 0;
    for (int role = 1; role <= kChartDisplayRoles; ++role) {
        if (DispBox->item(role)->checkState() == Qt::Checked) {
            draft_.DisplayRight |= 1 << (role - 1);
        }
    }
    draft_.Instrument = InstrumentBox->isChecked();
    draft_.Width = widthSpin->value();
    draft_.Height = heightSpin->value();
    draft_.RefreshRate = refreshSpin->value();
    draft_.UseFixedPeriod = FixedPeriodCB->isChecked();
    draft_.FixedDays = FixedPeriodSpin->value();
    draft_.FixedTime = FixedPeriodEdit->text();
}

// Keeps row i of the list equal to index i of draft_.Queries, which the other query handlers rely
// on.
void TChartPropDlg::FillQueryBox() {
    const int row = qryBox->currentRow();
    qryBox->clear();
    for (const TChartDraftQuery& query : draft_.Queries) {
        qryBox->addItem(query.Name);
    }
    // Restores the old row, limited to the new last one: with row 2 selected and two queries left,
    // min(2, 1) selects row 1. An empty list gives -1, no selection.
    qryBox->setCurrentRow(std::min(row, static_cast<int>(qryBox->count()) - 1));
    // Needed even though row changes are connected: setting the row that is already current sends
    // no signal.
    UpdateQueryButtons();
}

// Changes the draft alone, so the unsharing reaches the saver only through OK. Hiding the group
// matches what ShowDraft does for an Unlinked draft.
void TChartPropDlg::UnlinkBtnClick() {
    if (!Prompt().Confirm(this, QStringLiteral("Do you really want to unshare the queries and visual properties "
                                               "with the template chart?"))) {
        return;
    }
    LinkGroup->hide();
    draft_.TemplateId = draft_.AbsoluteId();
    draft_.Link = TChartLinkState::Unlinked;
}

// Takes the ticks of all six rows, lets ApplyDisplayShortcuts adjust them as a set, and writes the
// result back.
void TChartPropDlg::DispBoxClickCheck() {
    if (showingDraft_) {
        return;
    }
    std::array<bool, 6> checks{};
    for (int i = 0; i < 6; ++i) {
        checks[i] = DispBox->item(i)->checkState() == Qt::Checked;
    }
    ApplyDisplayShortcuts(checks);
    // Setting a check state sends itemChanged, which would call this handler again in the middle
    // of the loop.
    const QSignalBlocker quiet(DispBox);
    for (int i = 0; i < 6; ++i) {
        DispBox->item(i)->setCheckState(checks[i] ? Qt::Checked : Qt::Unchecked);
    }
}

// Serves the tick box and both size fields, and is called by RefreshPreview to fit a newly made
// preview.
void TChartPropDlg::InstrumentBoxClick() {
    const bool instrument = InstrumentBox->isChecked();
    for (QWidget* control : {static_cast<QWidget*>(widthSpin), static_cast<QWidget*>(heightSpin),
                             static_cast<QWidget*>(refreshSpin)}) {
        control->setEnabled(instrument);
    }
    // No preview exists until the first RefreshPreview, but ShowDraft already triggers this
    // handler before that.
    if (!preview_) {
        return;
    }
    if (instrument) {
        preview_->setFixedSize(widthSpin->value(), heightSpin->value());
        PreviewSheet->layout()->setAlignment(preview_, Qt::AlignCenter);
    } else {
        // setFixedSize set both the minimum and the maximum, so both must be released before the
        // preview can fill the tab again.
        preview_->setMinimumSize(0, 0);
        preview_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        PreviewSheet->layout()->setAlignment(preview_, {});
    }
}

// Disabling keeps the entered values; ReadControls still copies them to the draft.
void TChartPropDlg::FixedPeriodCBClick() {
    FixedPeriodSpin->setEnabled(FixedPeriodCB->isChecked());
    FixedPeriodEdit->setEnabled(FixedPeriodCB->isChecked());
}

// Expects the new query at the end of draft_.Queries. A failure is only reported: the query stays
// in the draft and is selected so that it can be corrected or deleted. The field names are not
// used.
void TChartPropDlg::ProbeNewQuery() {
    QStringList fields;
    QString error;
    if (!ChartQueryFields(connection_, draft_, draft_.Queries.size() - 1, fields, error)) {
        Prompt().ShowMessage(this, error);
    }
    FillQueryBox();
    qryBox->setCurrentRow(qryBox->count() - 1);
}

// The editor writes into local variables, so the draft gains a query only after OK; a new one
// starts with a base timeout of 60 and 0 per day.
void TChartPropDlg::qryAddBtnClick() {
    QString name;
    QString sql;
    int base = 60;
    int perDay = 0;
    TChartQryDlg editor(this, connection_, locationTree_, &name, &sql, &base, &perDay, draft_.LocationId,
                        periodStart_, periodEnd_, &draft_.Parameters, nullptr);
    if (DialogRunner().Exec(editor) == QDialog::Accepted) {
        AddDraftQuery(draft_, name, sql, base, perDay);
        ProbeNewQuery();
    }
}

void TChartPropDlg::qryChangeBtnClick() {
    const int row = qryBox->currentRow();
    if (row < 0 || row >= draft_.Queries.size()) {
        return;
    }
    // A copy is edited, so Cancel leaves the draft's query as it was.
    TChartDraftQuery query = draft_.Queries[row];
    TChartQryDlg editor(this, connection_, locationTree_, &query.Name, &query.Sql, &query.BaseTimeout,
                        &query.DayTimeout, draft_.LocationId, periodStart_, periodEnd_, &draft_.Parameters, nullptr);
    if (DialogRunner().Exec(editor) == QDialog::Accepted) {
        ChangeDraftQuery(draft_, row, query.Name, query.Sql, query.BaseTimeout, query.DayTimeout);
        // Changing the text in place keeps the selection, which a refill would have to restore.
        qryBox->item(row)->setText(query.Name);
    }
}

void TChartPropDlg::qryCloneBtnClick() {
    const int row = qryBox->currentRow();
    if (row < 0 || row >= draft_.Queries.size()) {
        return;
    }
    CloneDraftQuery(draft_, row);
    ProbeNewQuery();
}

void TChartPropDlg::qryDelBtnClick() {
    if (DeleteDraftQuery(draft_, qryBox->currentRow())) {
        FillQueryBox();
    }
    UpdateQueryButtons();
}

void TChartPropDlg::UpdateQueryButtons() {
    const int row = qryBox->currentRow();
    const bool selected = row >= 0 && row < draft_.Queries.size() && !draft_.NotAdministrator;
    qryCloneBtn->setEnabled(selected);
    qryChangeBtn->setEnabled(selected);
    // A query that feeds a series cannot be deleted, so this must run again whenever series
    // bindings or the selected row change.
    qryDelBtn->setEnabled(selected && !QueryFeedsSeries(draft_, row));
}

// An index outside the list, such as the -1 from ParAddBtnClick, means a new parameter. An
// existing one is handed to the dialog itself, not as a copy.
void TChartPropDlg::EditParameter(int index) {
    const bool isNew = index < 0 || index >= draft_.Parameters.size();
    // Owns a new parameter until it is accepted; on Cancel the early return frees it.
    std::unique_ptr<TReportParameter> made;
    TReportParameter* parameter = nullptr;
    if (isNew) {
        made = std::make_unique<TReportParameter>(QString(), TReportParameter::ptString, QString(), QString());
        made->Edited = true;
        parameter = made.get();
    } else {
        parameter = draft_.Parameters[index];
    }
    TRepParmPropDlg editor(this, connection_, locationTree_, draft_.LocationId, parameter, draft_.NotAdministrator);
    if (DialogRunner().Exec(editor) != QDialog::Accepted) {
        return;
    }
    if (isNew) {
        // Ownership passes to the draft's list, which holds plain pointers; ParDelBtnClick deletes
        // what it takes out.
        draft_.Parameters.append(made.release());  // only a new one is appended
    }
    FillParameterGrid();
}

void TChartPropDlg::ParAddBtnClick() {
    EditParameter(-1);
}

void TChartPropDlg::ParChangeBtnClick() {
    if (QTreeWidgetItem* row = prmGrid->currentItem()) {
        EditParameter(row->data(0, Qt::UserRole).toInt());
    }
}

void TChartPropDlg::ParDelBtnClick() {
    QTreeWidgetItem* row = prmGrid->currentItem();
    if (!row) {
        return;
    }
    // The range test comes first in the condition below, so the name is read for a valid index
    // only.
    const int index = row->data(0, Qt::UserRole).toInt();
    if (index < 0 || index >= draft_.Parameters.size() ||
        !Prompt().Confirm(this, QStringLiteral("Do you really want to delete: ") + draft_.Parameters[index]->Name +
                                    QStringLiteral(" ?"))) {
        return;
    }
    // takeAt only removes the pointer, hence the delete. Later parameters move up: after deleting
    // index 1, the former 2 is 1, so the grid must be refilled to renew the stored indexes.
    delete draft_.Parameters.takeAt(index);
    FillParameterGrid();
}

void TChartPropDlg::FillParameterGrid() {
    prmGrid->clear();
    for (int i = 0; i < draft_.Parameters.size(); ++i) {
        const TReportParameter& parameter = *draft_.Parameters[i];
        auto* row = new QTreeWidgetItem(prmGrid, {parameter.Name, ShownParameterValue(parameter.Type, parameter.Value),
                                                  parameter.Description});
        // The index stored here is how the Change and Delete handlers find the parameter of a row.
        row->setData(0, Qt::UserRole, i);
    }
    prmGrid->resizeColumnToContents(0);  // whole parameter names ("TAGCODERT001")
    UpdateParameterButtons();
}

// Without administrator rights a parameter can still be opened with Change but not deleted.
void TChartPropDlg::UpdateParameterButtons() {
    const bool focused = prmGrid->currentItem() != nullptr;
    ParChangeBtn->setEnabled(focused);
    ParDelBtn->setEnabled(focused && !draft_.NotAdministrator);
}

void TChartPropDlg::chartBtnClick() {
    // Coming from another tab, this also refreshes the preview through currentChanged, which reads
    // the form into the draft before the editor opens.
    ChartControl->setCurrentWidget(PreviewSheet);
    TChartEditorDlg editor(this, connection_, &draft_);
    if (DialogRunner().Exec(editor) == QDialog::Accepted) {
        RefreshPreview();
    }
    // The editor may have bound series to other queries, which decides whether the selected query
    // can be deleted.
    UpdateQueryButtons();
}

// Reads the form, runs the draft's queries into a local chart and replaces the preview widget.
// After an error the message is shown and the views are still built from what the chart then
// holds.
void TChartPropDlg::RefreshPreview() {
    ReadControls();
    TChartTemplate chart;
    QString error;
    // The first pair of parentheses fetches the stored function, the second calls it.
    const TDateTime now = ChartPreviewClock() ? ChartPreviewClock()() : Now();
    if (!RunChartPreview(connection_, draft_, periodStart_, periodEnd_, now, chart, error)) {
        Prompt().ShowMessage(this, error);
    }
    // Deleting the widget also takes it out of the layout; on the first run the pointer is null
    // and nothing happens.
    delete preview_;
    preview_ = MakeChartViews(chart, PreviewSheet);
    PreviewSheet->layout()->addWidget(preview_);
    InstrumentBoxClick();
}

// Old marks are cleared first, then the checks stop at the first failure. After a failed check or
// save the dialog stays open with its content intact.
void TChartPropDlg::OkBtnClick() {
    ReadControls();
    MarkChartField(nameEdit, false);
    MarkChartField(FixedPeriodEdit, false);
    if (draft_.Name.isEmpty()) {
        MarkChartField(nameEdit, true);
        return;
    }
    // Tested only with the box ticked, so an empty period in the disabled fields does not block
    // OK.
    if (draft_.UseFixedPeriod && FixedPeriodOfDraft(draft_) <= 0) {
        MarkChartField(FixedPeriodEdit, true);
        return;
    }
    QString error;
    const int savedId = SaveChartDefinition(connection_, draft_, error);
    if (savedId <= 0) {
        Prompt().ShowMessage(this, error);
        return;
    }
    // The caller's id changes only after a successful save, and the pointer may be null.
    if (chartId_) {
        *chartId_ = savedId;
    }
    accept();
}

// Takes effect at the next RefreshPreview; a preview already on show is not redone.
void SetChartPreviewClock(std::function<TDateTime()> now) {
    ChartPreviewClock() = std::move(now);
}
