/*
 * Edits one report definition in a dialog, from loading it to saving it. draft_ holds the
 * definition: ShowDraft copies its fields to the widgets and ReadDraft copies them back, while
 * queries and parameters are changed in draft_ directly and their lists refilled from it. The
 * constructor has to build the form, load the hosts and the definition, show the draft and write
 * the report XML in that order, because each step uses what the one before left. The schedule
 * fields are checked as they change, and the showing_ flag keeps that check quiet while ShowDraft
 * fills them. OK reads the widgets again, checks the fields and then the stylesheet, and closes
 * the dialog only when the save returns an id.
 */
#include "desktop/chartsreports/reports/report_prop_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "datastore/common/program_names.h"
#include "datastore/sql/query.h"
#include "desktop/chartsreports/dialogs/chart_qry_dlg.h"
#include "desktop/chartsreports/dialogs/rep_parm_prop_dlg.h"
#include "desktop/chartsreports/hosts/report_hosts_dlg.h"
#include "desktop/chartsreports/reports/report_definition_checks.h"
#include "desktop/chartsreports/reports/report_definition_loader.h"
#include "desktop/chartsreports/reports/report_definition_saver.h"
#include "desktop/chartsreports/reports/report_preview.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/pages/view/page_view.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "reportengine/delivery/host_types.h"

namespace {

// Suggestions only: the box they fill is editable, and its text goes to the draft as typed, so a
// definition may hold a type that is not listed here.
const char* const kReportContentTypes[] = {
    "text/html", "text/plain", "text/csv", "text/xml", "application/vnd.google-earth.kml+xml",
    "application/vnd.ms-excel", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "application/x-zip-compressed",
    "attachment; filename=\"report.txt\""};
// The row order carries meaning. Row n + 1 stands for bit n of DisplayRight, so "Operators" in row
// 2 is bit 1, value 2. Moving a row would change what the rights already stored mean.
const char* const kReportDisplayItems[] = {"Anybody",        "Visitors",  "Operators", "Supervisors",
                                           "Administrators", "Passer-by", "Nobody"};
// The draft keeps the position in this list (PeriodUnitIndex, 2 for days), not the text, so a new
// unit put in the middle would shift the meaning of existing definitions.
const char* const kReportPeriodUnits[] = {"minute(s)", "hour(s)", "day(s)", "week(s)", "month(s)", "year(s)"};
const char* const kReportDateFormats[] = {"yyyymmdd",        "ddmmyyyy",        "mmddyyyy",
                                          "yyyymmdd_hhnnss", "ddmmyyyy_hhnnss", "mmddyyyy_hhnnss"};
// Row of "Nobody" in kReportDisplayItems. DispBoxClickCheck also relies on the row just before it
// being "Passer-by", so the two move together.
constexpr int kReportNobodyItem = 6;

// The value a parameter shows by its type: leading digits of an integer, a number's value.
QString ReportParameterShownValue(const TReportParameter& parameter) {
    // Reads an optional minus sign and the digits after it: "-12 min" shows as -12. Text that does
    // not start that way, or a number too large for 64 bits, shows as 0.
    if (parameter.Type == TReportParameter::ptInteger) {
        const QString text = parameter.Value.trimmed();
        qsizetype end = text.startsWith(QLatin1Char('-')) ? 1 : 0;
        while (end < text.size() && text[end].isDigit()) {
            ++end;
        }
        return QString::number(text.left(end).toLongLong());
    }
    // Here the whole text has to be a number, with a point for the decimals: "1.5" shows as 1.5,
    // but "1.5 m" as 0. At most six significant digits are shown, and the parameter's own value is
    // not changed.
    if (parameter.Type == TReportParameter::ptFloat) {
        return QString::number(parameter.Value.trimmed().toDouble());
    }
    return parameter.Value;
}

// A page of fields in a scroll area: at any size of the dialog each field keeps the
// height it needs and the page scrolls instead.
QScrollArea* ScrollingPage(QWidget* page) {
    auto* scroll = new QScrollArea;
    // The scroll area takes ownership of the page, and the tab widget in turn of the scroll area.
    scroll->setWidget(page);
    // Lets the page follow the width of the tab; without it the page would stay at its own size
    // inside the scroll area.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

}  // namespace

// `reportId` may be null. Null or an id of 0 opens a new report, and a successful OK writes the
// saved id back through the pointer. The period, grouping and view mode are not part of the
// definition: they serve the previews, and the query editor gets the period too.
TReportPropDlg::TReportPropDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree,
                               int* reportId, int locationId, TDateTime periodStart, TDateTime periodEnd,
                               int groupBy, int viewMode, const QString& locationPath, bool showSchedule)
    : QDialog(owner),
      connection_(connection),
      locationTree_(locationTree),
      reportId_(reportId),
      periodStart_(periodStart),
      periodEnd_(periodEnd),
      groupBy_(groupBy),
      viewMode_(viewMode),
      locationPath_(locationPath),
      preview_(std::make_unique<TReportPreview>(WorkFolder() + BaseName)) {
    setWindowTitle(QStringLiteral("Report properties"));
    setMinimumSize(600, 480);
    // First, because the host list and the draft are written into the widgets it creates.
    BuildForm(showSchedule);
    draft_.ReportId = reportId ? *reportId : 0;
    draft_.LocationId = locationId;
    // The hosts have to be in place before ShowDraft, which finds the draft's host by looking for
    // its id among them.
    ReloadHosts(0);
    QString error;
    // A failed load is reported and the dialog still opens, with the draft as the loader left it.
    if (!LoadReportDefinition(connection_, draft_, Today(), error)) {
        Prompt().ShowError(this, error);
    }
    if (!draft_.IsStored()) {
        StartFromTemplate();
    }
    // Has to come before anything that calls ReadDraft, as FillParameterGrid does through
    // BuildReportXml; otherwise the empty widgets would overwrite the loaded draft.
    ShowDraft();
    // Connected only now, since adding the first tab already emits currentChanged, and before the
    // page is chosen below, so that a new report opening on its preview gets one built.
    connect(ReportControl, &QTabWidget::currentChanged, this, &TReportPropDlg::ReportControlChange);
    // Writes the report XML as well. The preview page chosen next needs that file:
    // BuildReportPreview returns without doing anything when it is missing.
    FillParameterGrid();
    // A new report opens on its preview.
    ReportControl->setCurrentWidget(draft_.IsStored() ? ReportControl->widget(0) : htmlPage_);
    // Called by hand because a box set to the state it already had emits no toggled signal, and
    // ScheduleCB is blocked in ShowDraft. Without these calls the size fields of a report that is
    // no instrument would stay enabled.
    InstrumentBoxClick();
    PackageBoxClick();
    ScheduleCBClick();
    // ExampleEdit was filled by the schedule check, so an empty one means that check gave no file
    // name; the report then starts as mail body text. HostBoxClick follows because it decides
    // whether this box is offered at all.
    includeBox->setChecked(ExampleEdit->text().isEmpty());
    HostBoxClick();
    qorv::platform::TIniFile ini(DesktopIniFileName());
    importFolder_ = ini.ReadString(QStringLiteral("SETTINGS"), QStringLiteral("reportimportpath"),
                                   qorv::platform::ProgramFolder() + QStringLiteral("/templates"));
    exportFolder_ = ini.ReadString(QStringLiteral("SETTINGS"), QStringLiteral("reportexportpath"), QString());
}

// Runs after Cancel as after OK, so the import and export folders are remembered and the preview
// files removed either way.
TReportPropDlg::~TReportPropDlg() {
    qorv::platform::TIniFile ini(DesktopIniFileName());
    ini.WriteString(QStringLiteral("SETTINGS"), QStringLiteral("reportimportpath"), importFolder_);
    ini.WriteString(QStringLiteral("SETTINGS"), QStringLiteral("reportexportpath"), exportFolder_);
    preview_->RemoveWorkFiles();
}

// Creates the widgets and connects them, without values from the definition. The schedule page is
// built even when `showSchedule` is false, because ShowDraft and ReadDraft use its fields in both
// cases.
void TReportPropDlg::BuildForm(bool showSchedule) {
    auto* layout = new QVBoxLayout(this);
    auto* head = new QFormLayout;
    nameEdit = new QLineEdit;
    nameEdit->setMaxLength(64);
    descEdit = new QPlainTextEdit;
    descEdit->setMaximumHeight(60);
    ContentTypeBox = new QComboBox;
    ContentTypeBox->setEditable(true);
    for (const char* type : kReportContentTypes) {
        ContentTypeBox->addItem(QLatin1String(type));
    }
    ContentTypeBox->lineEdit()->setMaxLength(254);
    // The long Office types would otherwise widen the box until its label is cut.
    ContentTypeBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ContentTypeBox->setMinimumContentsLength(24);
    head->addRow(QStringLiteral("Name"), nameEdit);
    head->addRow(QStringLiteral("Description"), descEdit);
    head->addRow(QStringLiteral("Content type"), ContentTypeBox);
    layout->addLayout(head);
    LinkGroup = new QGroupBox;
    auto* linkLayout = new QHBoxLayout(LinkGroup);
    LinkLab = new QLabel;
    LinkLab->setTextFormat(Qt::PlainText);  // names from the database
    UnlinkBtn = new QPushButton(QStringLiteral("Unshare"));
    linkLayout->addWidget(LinkLab);
    linkLayout->addWidget(UnlinkBtn);
    // Stays hidden for a report that shares nothing; ShowDraft shows it when the draft has a link.
    LinkGroup->hide();
    layout->addWidget(LinkGroup);
    connect(UnlinkBtn, &QPushButton::clicked, this, &TReportPropDlg::UnlinkBtnClick);

    ReportControl = new QTabWidget;
    layout->addWidget(ReportControl, 1);

    auto* parameterPage = new QWidget;
    auto* parameterLayout = new QVBoxLayout(parameterPage);
    prmGrid = new QTreeWidget;
    prmGrid->setHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Value"), QStringLiteral("Description")});
    prmGrid->setRootIsDecorated(false);
    parameterLayout->addWidget(prmGrid);
    auto* parameterButtons = new QHBoxLayout;
    ParAddBtn = AddButton(parameterButtons, "Add", "ParAddBtn", &TReportPropDlg::ParAddBtnClick);
    ParDelBtn = AddButton(parameterButtons, "Delete", "ParDelBtn", &TReportPropDlg::ParDelBtnClick);
    ParChangeBtn = AddButton(parameterButtons, "Change", "ParChangeBtn", &TReportPropDlg::ParChangeBtnClick);
    connect(prmGrid, &QTreeWidget::currentItemChanged, this, &TReportPropDlg::UpdateParameterButtons);
    parameterLayout->addLayout(parameterButtons);
    DispBox = new QListWidget;
    for (const char* item : kReportDisplayItems) {
        // The item adds itself to DispBox, which then owns it. The check state has to be set here,
        // since a row without one shows no tick box.
        auto* entry = new QListWidgetItem(QLatin1String(item), DispBox);
        entry->setCheckState(Qt::Unchecked);
    }
    // Connected after the rows exist: setting a check state emits itemChanged, and the handler
    // reads rows 0 and 6 without testing for null.
    connect(DispBox, &QListWidget::itemChanged, this, [this] { DispBoxClickCheck(); });
    // All seven choices at once, without scrolling.
    DispBox->setMinimumHeight(DispBox->sizeHintForRow(0) * DispBox->count() + 2 * DispBox->frameWidth() + 2);
    parameterLayout->addWidget(new QLabel(QStringLiteral("Display to")));
    parameterLayout->addWidget(DispBox);
    InstrumentBox = new QCheckBox(QStringLiteral("Display report as instrument on the Map page "));
    widthSpin = new QSpinBox;
    // A spin box pulls values into its range. A stored width of 0 is shown as 4 by ShowDraft, and
    // the next ReadDraft puts 4 into the draft; the same holds for the other ranges here.
    widthSpin->setRange(4, 1920);
    heightSpin = new QSpinBox;
    heightSpin->setRange(4, 1200);
    refreshSpin = new QSpinBox;
    refreshSpin->setRange(1, 300);
    // The sizes on a row of their own below the box: side by side they need more than
    // the dialog's minimum width.
    parameterLayout->addWidget(InstrumentBox);
    auto* instrument = new QHBoxLayout;
    for (const auto& [caption, spin] : {std::pair{"Width", widthSpin}, std::pair{"Height", heightSpin},
                                         std::pair{"Refresh", refreshSpin}}) {
        auto* label = new QLabel(QLatin1String(caption));
        label->setBuddy(spin);
        instrument->addWidget(label);
        instrument->addWidget(spin);
    }
    instrument->addWidget(new QLabel(QStringLiteral("Sec.")));
    instrument->addStretch();
    parameterLayout->addLayout(instrument);
    PackageBox = new QCheckBox(QStringLiteral("Packaged report (e.g. Office Open XML)"));
    PackageEdit = new QLineEdit;
    PackageEdit->setMaxLength(254);
    PackageEdit->setPlaceholderText(QStringLiteral("File name in package"));
    parameterLayout->addWidget(PackageBox);
    parameterLayout->addWidget(PackageEdit);
    connect(InstrumentBox, &QCheckBox::toggled, this, &TReportPropDlg::InstrumentBoxClick);
    connect(PackageBox, &QCheckBox::toggled, this, &TReportPropDlg::PackageBoxClick);
    connect(prmGrid, &QTreeWidget::itemDoubleClicked, this, &TReportPropDlg::ParChangeBtnClick);
    ReportControl->addTab(ScrollingPage(parameterPage), QStringLiteral("Parameters"));

    auto* sqlPage = new QWidget;
    auto* sqlLayout = new QVBoxLayout(sqlPage);
    qryBox = new QListWidget;
    sqlLayout->addWidget(qryBox);
    auto* queryButtons = new QHBoxLayout;
    AddButton(queryButtons, "Add", "qryAddBtn", &TReportPropDlg::qryAddBtnClick);
    qryDelBtn = AddButton(queryButtons, "Delete", "qryDelBtn", &TReportPropDlg::qryDelBtnClick);
    qryCloneBtn = AddButton(queryButtons, "Clone", "qryCloneBtn", &TReportPropDlg::qryCloneBtnClick);
    qryChangeBtn = AddButton(queryButtons, "Change", "qryChangeBtn", &TReportPropDlg::qryChangeBtnClick);
    connect(qryBox, &QListWidget::currentRowChanged, this, &TReportPropDlg::UpdateQueryButtons);
    sqlLayout->addLayout(queryButtons);
    connect(qryBox, &QListWidget::itemDoubleClicked, this, &TReportPropDlg::qryChangeBtnClick);
    ReportControl->addTab(sqlPage, QStringLiteral("SQL"));
    xmlPage_ = new QWidget;
    new QVBoxLayout(xmlPage_);
    XmlBrowser = new TPageView(xmlPage_);
    ReportControl->addTab(xmlPage_, QStringLiteral("XML Preview"));
    XslMemo = new QPlainTextEdit;
    // One text line per screen line, which lets OkBtnClick find the line of a stylesheet error by
    // its number.
    XslMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    XslMemo->setTabChangesFocus(false);
    ReportControl->addTab(XslMemo, QStringLiteral("XSLT"));
    htmlPage_ = new QWidget;
    new QVBoxLayout(htmlPage_);
    HtmlBrowser = new TPageView(htmlPage_);
    ReportControl->addTab(htmlPage_, QStringLiteral("Report Preview"));

    auto* schedulePage = new QWidget;
    auto* scheduleLayout = new QVBoxLayout(schedulePage);
    ScheduleCB = new QCheckBox(QStringLiteral(
        "Schedule automatic report deliveries (only possible when the optional Report Scheduler is installed)"));
    scheduleLayout->addWidget(ScheduleCB);
    TimingGroup = new QGroupBox(QStringLiteral(" Timing "));
    auto* timing = new QFormLayout(TimingGroup);
    StartDatePicker = new QDateEdit;
    StartTimeEdit = new QLineEdit;
    // The mask permits digits but does not require them, and it knows no limits: an empty field
    // reads as "::", and 99:99:99 can be typed. Whether the text is a time is left to
    // ValidateSchedule.
    StartTimeEdit->setInputMask(QStringLiteral("00:00:00;_"));
    DurationSpin = new QSpinBox;
    DurationSpin->setRange(1, 100);
    PeriodBox = new QComboBox;
    for (const char* unit : kReportPeriodUnits) {
        PeriodBox->addItem(QLatin1String(unit));
    }
    ScheduleDatePicker = new QDateEdit;
    ScheduleTimeEdit = new QLineEdit;
    ScheduleTimeEdit->setInputMask(QStringLiteral("00:00:00;_"));
    timing->addRow(QStringLiteral("Start time of next period to report"), StartDatePicker);
    timing->addRow(QString(), StartTimeEdit);
    timing->addRow(QStringLiteral("Duration of report period"), DurationSpin);
    timing->addRow(QString(), PeriodBox);
    timing->addRow(QStringLiteral("Next delivery scheduled at"), ScheduleDatePicker);
    timing->addRow(QString(), ScheduleTimeEdit);
    scheduleLayout->addWidget(TimingGroup);
    FormatGroup = new QGroupBox(QStringLiteral(" Report file name format "));
    auto* format = new QFormLayout(FormatGroup);
    PrefixEdit = new QLineEdit;
    PrefixEdit->setMaxLength(32);
    TrailEdit = new QLineEdit;
    TrailEdit->setMaxLength(32);
    DateFormatBox = new QComboBox;
    DateFormatBox->setEditable(true);
    for (const char* item : kReportDateFormats) {
        DateFormatBox->addItem(QLatin1String(item));
    }
    DateFormatBox->lineEdit()->setMaxLength(32);
    FormatModeBox = new QComboBox;
    FormatModeBox->addItems({QStringLiteral("Report delivery time"), QStringLiteral("Report start Time"),
                             QStringLiteral("Report end Time")});
    ExampleEdit = new QLineEdit;
    ExampleEdit->setReadOnly(true);
    format->addRow(QStringLiteral("Prefix"), PrefixEdit);
    format->addRow(QStringLiteral("Trail"), TrailEdit);
    format->addRow(QStringLiteral("Date/Time part format"), DateFormatBox);
    format->addRow(QStringLiteral("Use for Date/Time part"), FormatModeBox);
    format->addRow(QStringLiteral("File name of next report"), ExampleEdit);
    format->addRow(new QLabel(
        QStringLiteral("The text <LOCCODE> used in Prefix or Trail will be replaced with the actual location code")));
    scheduleLayout->addWidget(FormatGroup);
    DeliveryGroup = new QGroupBox(QStringLiteral(" Deliver report at "));
    auto* delivery = new QFormLayout(DeliveryGroup);
    HostBox = new QComboBox;
    hostBtn = new QPushButton(QStringLiteral("..."));
    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(HostBox, 1);
    hostRow->addWidget(hostBtn);
    delivery->addRow(QStringLiteral("Host"), hostRow);
    replaceRB = new QRadioButton(QStringLiteral("Replace file if already existing"));
    appendRB = new QRadioButton(QStringLiteral("Append file if already existing"));
    includeBox = new QCheckBox(QStringLiteral("Include report in body text, not as attachement"));
    prioCB = new QCheckBox(QStringLiteral("High priority"));
    AddresseeLabel = new QLabel(QStringLiteral("E-mail address"));
    AddresseeEdit = new QLineEdit;
    AddresseeEdit->setMaxLength(64);
    delivery->addRow(replaceRB);
    delivery->addRow(appendRB);
    delivery->addRow(includeBox);
    delivery->addRow(prioCB);
    delivery->addRow(AddresseeLabel, AddresseeEdit);
    scheduleLayout->addWidget(DeliveryGroup);
    scheduleLayout->addStretch();
    if (showSchedule) {
        // The Schedule tab is added last, and OkBtnClick reaches it as count() - 1, so a tab added
        // after it would be shown in its place when a schedule field is wrong.
        ReportControl->addTab(ScrollingPage(schedulePage), QStringLiteral("Schedule"));
    } else {
        // Without a tab the page still needs an owner, and it has to be hidden or it would lie
        // over the dialog. Its fields go on being filled and read, so a stored schedule is kept
        // when the report is saved from here.
        schedulePage->setParent(this);
        schedulePage->hide();
    }
    // A type chosen or typed clears the mark OK left on an empty one.
    connect(ContentTypeBox, &QComboBox::currentTextChanged, this, [this](const QString& type) {
        if (!type.trimmed().isEmpty()) {
            MarkFaulty(ContentTypeBox, false);
        }
    });
    connect(ScheduleCB, &QCheckBox::toggled, this, &TReportPropDlg::ScheduleCBClick);
    // activated is emitted for a choice by the user but not for setCurrentIndex, so code that
    // selects a host has to call HostBoxClick itself, as the constructor and hostBtnClick do.
    connect(HostBox, &QComboBox::activated, this, &TReportPropDlg::HostBoxClick);
    connect(hostBtn, &QPushButton::clicked, this, &TReportPropDlg::hostBtnClick);
    connect(includeBox, &QCheckBox::toggled, this, &TReportPropDlg::includeBoxClick);
    // textEdited ignores setText, but the change signals of the boxes, spin box and date fields
    // below also fire when the code sets a value. ShowDraft raises showing_ because of those.
    for (QLineEdit* edit : {PrefixEdit, TrailEdit, StartTimeEdit, ScheduleTimeEdit}) {
        connect(edit, &QLineEdit::textEdited, this, &TReportPropDlg::ScheduleDatePickerChange);
    }
    for (QComboBox* box : {DateFormatBox, FormatModeBox, PeriodBox}) {
        connect(box, &QComboBox::currentTextChanged, this, &TReportPropDlg::ScheduleDatePickerChange);
    }
    connect(DurationSpin, &QSpinBox::valueChanged, this, &TReportPropDlg::ScheduleDatePickerChange);
    connect(StartDatePicker, &QDateEdit::dateChanged, this, &TReportPropDlg::ScheduleDatePickerChange);
    connect(ScheduleDatePicker, &QDateEdit::dateChanged, this, &TReportPropDlg::ScheduleDatePickerChange);

    auto* archiveButtons = new QHBoxLayout;
    for (const auto& [caption, handler] : {std::pair{"Import ...", &TReportPropDlg::ImportBtnClick},
                                           std::pair{"Export ...", &TReportPropDlg::ExportBtnClick},
                                           std::pair{"Refresh", &TReportPropDlg::RefreshBtnClick}}) {
        auto* button = new QPushButton(QLatin1String(caption));
        connect(button, &QPushButton::clicked, this, handler);
        archiveButtons->addWidget(button);
    }
    archiveButtons->addStretch();
    layout->addLayout(archiveButtons);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    // Bound to OkBtnClick rather than to accept(), so that a failed check or save leaves the
    // dialog open with the user's input.
    connect(buttons, &QDialogButtonBox::accepted, this, &TReportPropDlg::OkBtnClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &TReportPropDlg::CancelBtnClick);
    layout->addWidget(buttons);
}

// Fills the widgets from draft_, apart from the parameter grid, which FillParameterGrid fills, and
// includeBox, which the constructor sets.
void TReportPropDlg::ShowDraft() {
    // Keeps ScheduleCBClick from running halfway through. Showing or hiding the schedule groups is
    // then up to the caller, as in the constructor.
    const QSignalBlocker blockSchedule(ScheduleCB);
    // Setting a date or number calls ScheduleDatePickerChange, which reads every widget back into
    // draft_. Without this flag, setting StartDatePicker would store the 1 that DurationSpin
    // starts with as PeriodCount, before the loaded count was shown.
    showing_ = true;
    nameEdit->setText(draft_.Name);
    descEdit->setPlainText(draft_.Description);
    ContentTypeBox->setCurrentText(draft_.ContentType);
    {
        // Otherwise the ticks set here would start DispBoxClickCheck, which rewrites the other
        // rows.
        const QSignalBlocker block(DispBox);
        DispBox->item(0)->setCheckState(Qt::Unchecked);
        for (int bit = 0; bit < kReportDisplayGroups; ++bit) {
            // A DisplayRight of 5 (binary 101) ticks rows 1 and 3, "Visitors" and "Supervisors".
            // "Anybody" is left clear because it is a shortcut and not a stored right.
            DispBox->item(bit + 1)->setCheckState((draft_.DisplayRight >> bit) & 1 ? Qt::Checked : Qt::Unchecked);
        }
        DispBox->item(kReportNobodyItem)->setCheckState(draft_.DisplayRight == 0 ? Qt::Checked : Qt::Unchecked);
    }
    InstrumentBox->setChecked(draft_.Instrument);
    widthSpin->setValue(draft_.Width);
    heightSpin->setValue(draft_.Height);
    refreshSpin->setValue(draft_.RefreshRate);
    PackageBox->setChecked(draft_.Packaged);
    PackageEdit->setText(draft_.PackageMember);
    XslMemo->setPlainText(draft_.Stylesheet);
    ScheduleCB->setChecked(draft_.Scheduled);
    StartDatePicker->setDate(ToQDate(draft_.StartDate));
    StartTimeEdit->setText(draft_.StartTimeText);
    DurationSpin->setValue(draft_.PeriodCount);
    PeriodBox->setCurrentIndex(draft_.PeriodUnitIndex);
    ScheduleDatePicker->setDate(ToQDate(draft_.ScheduleDate));
    ScheduleTimeEdit->setText(draft_.ScheduleTimeText);
    PrefixEdit->setText(draft_.FileNamePrefix);
    TrailEdit->setText(draft_.FileNameTrail);
    DateFormatBox->setCurrentText(draft_.FileNameFormat);
    FormatModeBox->setCurrentIndex(draft_.FormatModeIndex);
    (draft_.Append ? appendRB : replaceRB)->setChecked(true);
    prioCB->setChecked(draft_.HighPriority);
    AddresseeEdit->setText(draft_.Addressee);
    // A host id that is not in the list leaves the selection as it was; with nothing selected,
    // ReadDraft then stores host 0.
    for (int row = 0; row < hosts_.size(); ++row) {
        if (hosts_[row].first == draft_.HostId) {
            HostBox->setCurrentIndex(row);
        }
    }
    if (draft_.Link != TReportLinkState::Unlinked) {
        LinkGroup->show();
        // Only a report linked to a template can be unshared; on the template itself the group is
        // there for information.
        UnlinkBtn->setVisible(draft_.Link == TReportLinkState::Linked);
        LinkGroup->setTitle(draft_.Link == TReportLinkState::Linked
                                ? QStringLiteral("This report is cloned, sharing queries and XSLT with ")
                                : QStringLiteral("This template report shares queries and XSLT with a/o "));
        LinkLab->setText(draft_.LinkText);
    }
    ShowQueries(-1);
    // Lowered before the call below, which would otherwise return at once and leave the example
    // file name and the red marks out of date.
    showing_ = false;
    ScheduleDatePickerChange();
}

// Copies the widgets into draft_ without judging them. Queries, parameters, the link and the ids
// are not touched, since they are kept in draft_ itself. The previews, the schedule check and OK
// all start from here.
void TReportPropDlg::ReadDraft() {
    draft_.Name = nameEdit->text();
    // A QPlainTextEdit has no length limit of its own as the line edits do, so the description is
    // cut here.
    draft_.Description = descEdit->toPlainText().left(kReportDescriptionLength);
    draft_.ContentType = ContentTypeBox->currentText();
    draft_.DisplayRight = 0;
    for (int bit = 0; bit < kReportDisplayGroups; ++bit) {
        if (DispBox->item(bit + 1)->checkState() == Qt::Checked) {
            // "Visitors" and "Administrators" give 1 + 8 = 9. The "Nobody" tick is not read: with
            // no group ticked the value stays 0, which ShowDraft shows as "Nobody".
            draft_.DisplayRight |= 1 << bit;
        }
    }
    draft_.Instrument = InstrumentBox->isChecked();
    draft_.Width = widthSpin->value();
    draft_.Height = heightSpin->value();
    draft_.RefreshRate = refreshSpin->value();
    draft_.Packaged = PackageBox->isChecked();
    draft_.PackageMember = PackageEdit->text();
    draft_.Stylesheet = XslMemo->toPlainText();
    draft_.Scheduled = ScheduleCB->isChecked();
    draft_.HostId = HostBox->currentIndex() >= 0 ? hosts_.value(HostBox->currentIndex()).first : 0;
    draft_.StartDate = FromQDate(StartDatePicker->date());
    draft_.StartTimeText = StartTimeEdit->text();
    draft_.PeriodCount = DurationSpin->value();
    draft_.PeriodUnitIndex = PeriodBox->currentIndex();
    draft_.ScheduleDate = FromQDate(ScheduleDatePicker->date());
    draft_.ScheduleTimeText = ScheduleTimeEdit->text();
    draft_.FileNamePrefix = PrefixEdit->text();
    draft_.FileNameTrail = TrailEdit->text();
    draft_.FileNameFormat = DateFormatBox->currentText();
    draft_.FormatModeIndex = FormatModeBox->currentIndex();
    draft_.Append = appendRB->isChecked();
    draft_.HighPriority = prioCB->isChecked();
    // The box keeps its tick while it is hidden for other hosts, so the tick counts only when the
    // box is offered.
    draft_.MailBody = MailBodyOffered() && includeBox->isChecked();
    draft_.Addressee = AddresseeEdit->text();
}

// Replaces the control's whole style sheet; an empty one gives it back its normal look.
void TReportPropDlg::MarkFaulty(QWidget* control, bool faulty) {
    control->setStyleSheet(faulty ? QStringLiteral("background-color: red;") : QString());
}

// Each step returns on failure with the dialog still open: first the fields, then the stylesheet,
// then the save. The caller's id changes only after a successful save.
void TReportPropDlg::OkBtnClick() {
    // The time fields and DateFormatBox are not in this list; ScheduleDatePickerChange sets and
    // clears their marks.
    for (QWidget* control : std::initializer_list<QWidget*>{nameEdit, ContentTypeBox, PackageEdit, HostBox,
                                                            AddresseeEdit, ExampleEdit}) {
        MarkFaulty(control, false);
    }
    ReadDraft();
    const bool mailBodyOffered = MailBodyOffered();
    const TReportOkCheck check = CheckReportDefinition(draft_, SelectedHostType(), mailBodyOffered);
    if (check.ShowSchedulePage) {
        ReportControl->setCurrentIndex(ReportControl->count() - 1);
    }
    if (check.ClearExample) {
        ExampleEdit->clear();
    }
    // Indexed by check.Faulty, so the order has to match its values. Slot 0 is null, and
    // MarkFaulty uses its argument untested: a check that has not passed must name a field.
    QWidget* const faulty[] = {nullptr,       nameEdit,      ContentTypeBox,   PackageEdit,  HostBox,
                               ExampleEdit,   AddresseeEdit, StartTimeEdit,    ScheduleTimeEdit, DateFormatBox};
    if (!check.Passed()) {
        MarkFaulty(faulty[static_cast<int>(check.Faulty)], true);
        if (!check.Message.isEmpty()) {
            Prompt().ShowMessage(this, check.Message);
        }
        return;
    }
    QString error;
    int faultyLine = 0;
    error = RefusedReportStylesheet(connection_, draft_, &faultyLine);
    if (!error.isEmpty()) {
        // The stylesheet shown at the line that does not parse.
        ReportControl->setCurrentWidget(XslMemo);
        if (faultyLine > 0) {
            QTextCursor cursor(XslMemo->document()->findBlockByLineNumber(faultyLine - 1));
            XslMemo->setTextCursor(cursor);
            XslMemo->centerCursor();
        }
        Prompt().ShowMessage(this, error);
        return;
    }
    const int saved =
        SaveReportDefinition(connection_, draft_, {check.Schedule.Start, check.Schedule.Schedule}, error);
    // An id of 0 stands for a failed save; the message shown is the one the saver put in `error`.
    if (saved == 0) {
        Prompt().ShowError(this, error);
        return;
    }
    draft_.ReportId = saved;
    if (reportId_) {
        *reportId_ = saved;
    }
    accept();
}

void TReportPropDlg::CancelBtnClick() {
    reject();
}

void TReportPropDlg::UnlinkBtnClick() {
    if (Prompt().Confirm(this,
                         QStringLiteral("Do you really want to unshare the queries and XSLT with the template report?"))) {
        LinkGroup->hide();
        draft_.Unshare();
    }
}

// Refills hosts_ and HostBox side by side: row n of the box belongs to hosts_[n], which holds the
// id and the type. Both have to change together, since the other methods turn a row of the box
// into a host this way. An unknown `selectId`, such as 0 for no host, selects nothing.
void TReportPropDlg::ReloadHosts(int selectId) {
    hosts_.clear();
    HostBox->clear();
    try {
        TADOQuery query(connection_);
        query.SetSQL(QStringLiteral("SELECT * FROM REPORTHOSTS"));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            hosts_.append({query.FieldByName(QStringLiteral("HOSTID"))->AsInteger(),
                           query.FieldByName(QStringLiteral("HOSTTYPE"))->AsInteger()});
            HostBox->addItem(query.FieldByName(QStringLiteral("HOSTNAME"))->AsString());
        }
    } catch (const EDatabaseError&) {
        // a failed host list leaves the box empty
    }
    // The first item added to an empty combo box becomes the current one. Without this line the
    // first host would look chosen when `selectId` is not found.
    HostBox->setCurrentIndex(-1);
    for (int row = 0; row < hosts_.size(); ++row) {
        if (hosts_[row].first == selectId) {
            HostBox->setCurrentIndex(row);
        }
    }
}

bool TReportPropDlg::MailBodyOffered() const {
    // The host rule's own choice: the Schedule page may be hidden, or not the current page.
    return !includeBox->isHidden();
}

// Answers -1 when there are no hosts. When there are some but none is chosen, the first one's type
// decides which fields show, although ReadDraft stores host 0 in that case.
int TReportPropDlg::SelectedHostType() const {
    if (hosts_.isEmpty()) {
        return -1;
    }
    return hosts_.value(qMax(0, HostBox->currentIndex())).second;
}

void TReportPropDlg::ScheduleCBClick() {
    const bool on = ScheduleCB->isChecked();
    TimingGroup->setVisible(on);
    DeliveryGroup->setVisible(on);
    // The file name fields depend on both the schedule box and the host type, so HostBoxClick
    // applies the same rule when the host changes.
    FormatGroup->setVisible(on && SelectedHostType() != htTcp);
    ScheduleDatePickerChange();
}

void TReportPropDlg::HostBoxClick() {
    if (hosts_.isEmpty()) {
        return;
    }
    const int type = SelectedHostType();
    const bool file = type == htFolder || type == htFtpActive || type == htFtpPassive || type == htFtpsActive ||
                      type == htFtpsPassive;
    replaceRB->setVisible(file);
    appendRB->setVisible(file);
    for (QWidget* mail : std::initializer_list<QWidget*>{includeBox, prioCB, AddresseeLabel, AddresseeEdit}) {
        // Also decides MailBodyOffered, which asks whether includeBox is hidden.
        mail->setVisible(type == htSmtp);
    }
    FormatGroup->setVisible(ScheduleCB->isChecked() && type != htTcp);
    // Comes after the visibility is set, because it depends on it. With includeBox ticked,
    // changing from a mail host to a folder enables the file name fields again.
    includeBoxClick();
}

void TReportPropDlg::includeBoxClick() {
    FormatGroup->setEnabled(!(MailBodyOffered() && includeBox->isChecked()));
}

void TReportPropDlg::hostBtnClick() {
    int hostId = HostBox->currentIndex() >= 0 ? hosts_.value(HostBox->currentIndex()).first : 0;
    {
        // hostId goes in as the host now chosen, 0 for none; whatever id it holds after the dialog
        // is the one selected in the reloaded list.
        TReportHostsDlg hostsDialog(this, connection_, &hostId);
        DialogRunner().Exec(hostsDialog);
    }
    ReloadHosts(hostId);
    HostBoxClick();
}

void TReportPropDlg::InstrumentBoxClick() {
    for (QWidget* control : std::initializer_list<QWidget*>{widthSpin, heightSpin, refreshSpin}) {
        // Disabled fields keep their values, and ReadDraft still copies them to the draft.
        control->setEnabled(InstrumentBox->isChecked());
    }
}

void TReportPropDlg::PackageBoxClick() {
    PackageEdit->setEnabled(PackageBox->isChecked());
}

// Makes "Anybody" and "Nobody" act on the whole list. "Anybody" ticks rows 1 to 4, a DisplayRight
// of 1 + 2 + 4 + 8 = 15, and clears its own tick; "Nobody" clears the groups and stays ticked. If
// both are ticked, "Anybody" wins. With neither ticked, the rows are left as the user set them.
void TReportPropDlg::DispBoxClickCheck() {
    // The ticks set below would otherwise call this method again through itemChanged.
    const QSignalBlocker block(DispBox);
    QListWidgetItem* anybody = DispBox->item(0);
    QListWidgetItem* nobody = DispBox->item(kReportNobodyItem);
    const bool anybodyTicked = anybody->checkState() == Qt::Checked;
    if (!anybodyTicked && nobody->checkState() != Qt::Checked) {
        return;
    }
    anybody->setCheckState(Qt::Unchecked);
    nobody->setCheckState(nobody->checkState() == Qt::Checked && !anybodyTicked ? Qt::Checked : Qt::Unchecked);
    for (int row = 1; row < kReportNobodyItem; ++row) {
        DispBox->item(row)->setCheckState(anybodyTicked ? Qt::Checked : Qt::Unchecked);
    }
    // "Passer-by" was ticked by the loop together with the rest and is taken out again: "Anybody"
    // does not include it, so it has to be ticked by itself afterwards.
    DispBox->item(kReportNobodyItem - 1)->setCheckState(Qt::Unchecked);
}

// Checks the schedule while it is being edited and marks wrong fields without a message; the
// messages come with OK. The example shown so far goes into the check, and the one it returns
// replaces it.
void TReportPropDlg::ScheduleDatePickerChange() {
    if (showing_) {
        return;
    }
    ReadDraft();
    const TScheduleCheck check = ValidateSchedule(draft_, ExampleEdit->text());
    MarkFaulty(StartTimeEdit, check.StartFaulty);
    MarkFaulty(ScheduleTimeEdit, check.ScheduleFaulty);
    MarkFaulty(DateFormatBox, check.FormatFaulty);
    ExampleEdit->setText(check.Example);
}

void TReportPropDlg::ShowQueries(int current) {
    qryBox->clear();
    for (const TReportDraftQuery& query : draft_.Queries) {
        qryBox->addItem(query.Name);
    }
    qryBox->setCurrentRow(current);
    // Called directly because the row may not have changed: from no selection to -1,
    // currentRowChanged is not emitted.
    UpdateQueryButtons();
}

QPushButton* TReportPropDlg::AddButton(QHBoxLayout* row, const char* caption, const char* name,
                                       void (TReportPropDlg::*handler)()) {
    auto* button = new QPushButton(QLatin1String(caption));
    button->setObjectName(QLatin1String(name));
    connect(button, &QPushButton::clicked, this, handler);
    row->addWidget(button);
    return button;
}

void TReportPropDlg::UpdateQueryButtons() {
    const int row = qryBox->currentRow();
    const bool selected = row >= 0 && row < draft_.Queries.size();
    for (QPushButton* button : {qryCloneBtn, qryChangeBtn, qryDelBtn}) {
        button->setEnabled(selected);
    }
}

void TReportPropDlg::UpdateParameterButtons() {
    const bool focused = prmGrid->currentItem() != nullptr;
    ParChangeBtn->setEnabled(focused);
    ParDelBtn->setEnabled(focused);
}

// An index of -1 adds a query. The editor works on a copy of the query, so Cancel leaves the one
// in the draft as it was; the parameter list it gets is the draft's own.
void TReportPropDlg::EditQuery(int index) {
    TReportDraftQuery query = index >= 0 ? draft_.Queries.value(index) : TReportDraftQuery();
    int accepted = 0;
    {
        TChartQryDlg editor(this, connection_, locationTree_, &query.Name, &query.Sql, &query.BaseTimeout,
                            &query.DayTimeout, draft_.LocationId, periodStart_, periodEnd_, &draft_.Parameters,
                            &query.Flags);
        accepted = DialogRunner().Exec(editor);
    }
    if (accepted == QDialog::Accepted) {
        if (index >= 0) {
            draft_.Queries[index] = query;  // a renamed entry keeps its place
        } else {
            index = AddReportQuery(draft_, query);
        }
    }
    ShowQueries(index);
    // Writes the XML anew and rebuilds the preview page that is open. This also happens after
    // Cancel.
    RefreshBtnClick();
}

void TReportPropDlg::qryAddBtnClick() {
    EditQuery(-1);
}

void TReportPropDlg::qryCloneBtnClick() {
    if (qryBox->currentRow() >= 0) {
        ShowQueries(CloneReportQuery(draft_, qryBox->currentRow()));
        RefreshBtnClick();
    }
}

void TReportPropDlg::qryChangeBtnClick() {
    if (qryBox->currentRow() >= 0) {
        EditQuery(qryBox->currentRow());
    }
}

void TReportPropDlg::qryDelBtnClick() {
    if (qryBox->currentRow() >= 0) {
        draft_.Queries.removeAt(qryBox->currentRow());
        // Selecting nothing disables the Delete button, so a second click cannot remove the query
        // that moved up into this place.
        ShowQueries(-1);
        RefreshBtnClick();
    }
}

void TReportPropDlg::FillParameterGrid() {
    prmGrid->clear();
    for (int i = 0; i < draft_.Parameters.size(); ++i) {
        const TReportParameter& parameter = *draft_.Parameters[i];
        auto* row = new QTreeWidgetItem(prmGrid, {parameter.Name, ReportParameterShownValue(parameter),
                                                  parameter.Description});
        // Ties the row to its place in draft_.Parameters for the Change and Delete buttons. After
        // a deletion the later places move down by one, so the grid has to be refilled each time.
        row->setData(0, Qt::UserRole, i);
    }
    prmGrid->resizeColumnToContents(0);  // whole parameter names ("TAGCODERT001")
    UpdateParameterButtons();
    // The parameters are part of the report XML, so the file is written again whenever the grid is
    // refilled.
    BuildReportXml();
}

void TReportPropDlg::EditParameter(int index) {
    std::unique_ptr<TReportParameter> added;
    // An index outside the list, such as -1 from ParAddBtnClick, gives null and so leads to a new
    // parameter. An existing one is handed to the dialog itself and not as a copy, unlike a query
    // in EditQuery.
    TReportParameter* parameter = draft_.Parameters.value(index);
    if (!parameter) {
        added = std::make_unique<TReportParameter>(QString(), 0, QString(), QString());
        added->Edited = true;  // a linked save gives the template the same value
        parameter = added.get();
    }
    int accepted = 0;
    {
        TRepParmPropDlg dialog(this, connection_, locationTree_, draft_.LocationId, parameter, false);
        accepted = DialogRunner().Exec(dialog);
    }
    if (accepted != QDialog::Accepted) {
        return;
    }
    if (added) {
        // The list takes over the new parameter here; after Cancel `added` deletes it on return.
        draft_.Parameters.append(added.release());
    }
    FillParameterGrid();
}

void TReportPropDlg::ParAddBtnClick() {
    EditParameter(-1);
}

void TReportPropDlg::ParChangeBtnClick() {
    if (prmGrid->currentItem()) {
        EditParameter(prmGrid->currentItem()->data(0, Qt::UserRole).toInt());
    }
}

void TReportPropDlg::ParDelBtnClick() {
    QTreeWidgetItem* row = prmGrid->currentItem();
    if (!row) {
        return;
    }
    const int index = row->data(0, Qt::UserRole).toInt();
    if (Prompt().Confirm(this, QStringLiteral("Do you really want to delete: ") + draft_.Parameters[index]->Name +
                                   QStringLiteral(" ?"))) {
        // The list holds plain pointers, and takeAt only removes the entry, so the parameter has
        // to be deleted here.
        delete draft_.Parameters.takeAt(index);
        FillParameterGrid();
    }
}
