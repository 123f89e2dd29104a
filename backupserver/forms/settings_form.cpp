/*
 * Dialog for editing the backup settings. The controls are only a view: logic_ holds the values,
 * checks them and saves them. FormCreate copies logic_ into the controls, and each edit that
 * affects the file name goes back through TakeControls, UpdateExample and ShowMarks. StartBtnClick
 * does the same with the full check, asks its questions and only then saves to the INI file.
 * Construct the form first, then call FormCreate before showing it.
 */
#include "backupserver/forms/settings_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "datastore/sql/connection.h"
#include "unattended/program_files.h"

namespace {

// An empty style sheet gives the control its normal look back.
void MarkRed(QWidget* control, bool red) {
    control->setStyleSheet(red ? QStringLiteral("background-color: red;") : QString());
}

// A maxLength of 0 leaves Qt's own limit in place.
QLineEdit* TextEdit(QWidget* parent, const char* name, int maxLength) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    if (maxLength > 0) {
        edit->setMaxLength(maxLength);
    }
    return edit;
}

}  // namespace

// Builds the controls with neutral contents; the stored settings come with FormCreate. The signals
// are connected at the end, so nothing set up here reaches the handlers.
TSettingsForm::TSettingsForm(TProgramFiles& files, TDialogQuestions questions, QWidget* owner)
    : QDialog(owner), files_(files), questions_(std::move(questions)) {
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QLatin1String(kSettingsCaption));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    setFont(font);

    auto* timing = new QGroupBox(QStringLiteral(" Schedule  "), this);
    timing->setObjectName(QStringLiteral("TimingGroup"));
    ScheduleDatePicker = new QDateEdit(timing);
    ScheduleDatePicker->setObjectName(QStringLiteral("ScheduleDatePicker"));
    ScheduleDatePicker->setCalendarPopup(true);
    ScheduleDatePicker->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    ScheduleTimeEdit = TextEdit(timing, "ScheduleTimeEdit", 8);
    // Fixes the shape, not the range: 25:61:00 fits the mask too, so the time still has to be
    // checked by logic_.
    ScheduleTimeEdit->setInputMask(QStringLiteral("99:99:99;_"));
    ScheduleTimeEdit->setText(QStringLiteral("00:00:00"));
    PeriodSpin = new QSpinBox(timing);
    PeriodSpin->setObjectName(QStringLiteral("PeriodSpin"));
    // A spin box clamps what it is given, so a count of 0 would show as 1, and TakeControls would
    // then take over the 1.
    PeriodSpin->setRange(1, 100);
    PeriodBox = new QComboBox(timing);
    PeriodBox->setObjectName(QStringLiteral("PeriodBox"));
    // The items come from the logic class because settings are exchanged by index: their order
    // must match what it expects.
    PeriodBox->addItems(TBackupSettingsLogic::PeriodItems());
    auto* timingLayout = new QGridLayout(timing);
    timingLayout->addWidget(new QLabel(QStringLiteral("Next backup scheduled at"), timing), 0, 0);
    timingLayout->addWidget(ScheduleDatePicker, 0, 1);
    timingLayout->addWidget(ScheduleTimeEdit, 0, 2);
    timingLayout->addWidget(new QLabel(QStringLiteral("Backup interval"), timing), 1, 0);
    timingLayout->addWidget(PeriodSpin, 1, 1);
    timingLayout->addWidget(PeriodBox, 1, 2);

    auto* format = new QGroupBox(QStringLiteral(" Backup file name format "), this);
    format->setObjectName(QStringLiteral("FormatGroup"));
    PrefixEdit = TextEdit(format, "PrefixEdit", 32);
    DateFormatBox = new QComboBox(format);
    DateFormatBox->setObjectName(QStringLiteral("DateFormatBox"));
    // Editable, so a format outside the list can be typed; the limit on its line edit matches that
    // of prefix and trail.
    DateFormatBox->setEditable(true);
    DateFormatBox->addItems(TBackupSettingsLogic::DateFormatItems());
    DateFormatBox->lineEdit()->setMaxLength(32);
    TrailEdit = TextEdit(format, "TrailEdit", 32);
    ExtEdit = TextEdit(format, "ExtEdit", 0);
    // Display only, filled by FormCreate, though TakeControls reads it back with the rest.
    ExtEdit->setEnabled(false);
    ExampleEdit = TextEdit(format, "ExampleEdit", 0);
    ExampleEdit->setEnabled(false);
    auto* formatLayout = new QGridLayout(format);
    const std::pair<const char*, QWidget*> formatRows[] = {{"Prefix", PrefixEdit},
                                                           {"Date/Time part format", DateFormatBox},
                                                           {"Trail", TrailEdit},
                                                           {"Extension", ExtEdit},
                                                           {"File name of next backup", ExampleEdit}};
    int row = 0;
    for (const auto& [label, control] : formatRows) {
        formatLayout->addWidget(new QLabel(QLatin1String(label), format), row, 0);
        // The row moves on only after both label and control have been placed in it.
        formatLayout->addWidget(control, row++, 1);
    }

    auto* location = new QGroupBox(QStringLiteral(" Save backup to "), this);
    location->setObjectName(QStringLiteral("LocationGroup"));
    RemovableMediaRB = new QRadioButton(QStringLiteral("Removable media (e.g. USB stick)"), location);
    RemovableMediaRB->setObjectName(QStringLiteral("RemovableMediaRB"));
    // Buttons with the same parent would otherwise exclude each other by themselves, and clicking
    // the checked one would do nothing. Here such a click unchecks it, and the click handlers keep
    // exactly one of the two checked.
    RemovableMediaRB->setAutoExclusive(false);
    DirectoryRB = new QRadioButton(QStringLiteral("Directory on disk or network share"), location);
    DirectoryRB->setObjectName(QStringLiteral("DirectoryRB"));
    DirectoryRB->setAutoExclusive(false);
    DirEdit = TextEdit(location, "DirEdit", 0);
    DirBtn = new QPushButton(QStringLiteral("..."), location);
    DirBtn->setObjectName(QStringLiteral("DirBtn"));
    auto* locationLayout = new QGridLayout(location);
    locationLayout->addWidget(RemovableMediaRB, 0, 0, 1, 2);
    locationLayout->addWidget(DirectoryRB, 1, 0, 1, 2);
    locationLayout->addWidget(DirEdit, 2, 0);
    locationLayout->addWidget(DirBtn, 2, 1);

    auto* deletion = new QGroupBox(this);
    deletion->setObjectName(QStringLiteral("delGroup"));
    DelMeasurementsCB = new QCheckBox(QStringLiteral("After backup, delete measurement data older then  "), deletion);
    DelMeasurementsCB->setObjectName(QStringLiteral("DelMeasurementsCB"));
    DelPeriodSpin = new QSpinBox(deletion);
    DelPeriodSpin->setObjectName(QStringLiteral("DelPeriodSpin"));
    DelPeriodSpin->setRange(1, 120);
    DelPeriodBox = new QComboBox(deletion);
    DelPeriodBox->setObjectName(QStringLiteral("DelPeriodBox"));
    DelPeriodBox->addItems(TBackupSettingsLogic::DelPeriodItems());
    auto* note = new QLabel(QStringLiteral("The deleted measurement data still exists in your backup file! "), deletion);
    note->setObjectName(QStringLiteral("Label4"));
    note->setWordWrap(true);
    QFont bold = note->font();
    bold.setBold(true);
    note->setFont(bold);
    auto* deletionLayout = new QGridLayout(deletion);
    deletionLayout->addWidget(DelMeasurementsCB, 0, 0);
    deletionLayout->addWidget(DelPeriodSpin, 0, 1);
    deletionLayout->addWidget(DelPeriodBox, 0, 2);
    deletionLayout->addWidget(note, 1, 0, 1, 3);

    auto* onlyFor = new QLabel(
        QStringLiteral("This backup service is meant for backing-up an SQLite or PostgreSQL database only."), this);
    onlyFor->setObjectName(QStringLiteral("Label2"));
    onlyFor->setAlignment(Qt::AlignCenter);
    StartBtn = new QPushButton(QStringLiteral("Close and Save changes"), this);
    StartBtn->setObjectName(QStringLiteral("StartBtn"));

    auto* layout = new QVBoxLayout(this);
    // The casts give the list a single element type, without which it can't be deduced.
    for (QWidget* part : {static_cast<QWidget*>(timing), static_cast<QWidget*>(format),
                          static_cast<QWidget*>(location), static_cast<QWidget*>(deletion),
                          static_cast<QWidget*>(onlyFor)}) {
        layout->addWidget(part);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(StartBtn);
    buttons->addStretch();
    layout->addLayout(buttons);
    // Ties the dialog to its size hint, so the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(ScheduleDatePicker, &QDateEdit::dateChanged, this, &TSettingsForm::ScheduleDatePickerChange);
    // ExampleEdit is left out: ShowMarks sets its text, which would call the handler again from
    // within itself.
    for (QLineEdit* edit : {ScheduleTimeEdit, PrefixEdit, TrailEdit, ExtEdit}) {
        connect(edit, &QLineEdit::textChanged, this, &TSettingsForm::ScheduleDatePickerChange);
    }
    connect(DateFormatBox, &QComboBox::currentTextChanged, this, &TSettingsForm::ScheduleDatePickerChange);
    connect(StartBtn, &QPushButton::clicked, this, &TSettingsForm::StartBtnClick);
    connect(DirBtn, &QPushButton::clicked, this, &TSettingsForm::DirBtnClick);
    // clicked comes from the user, not from setChecked. The two radio handlers can therefore set
    // each other's button without looping, and FormCreate has to call these handlers itself.
    connect(RemovableMediaRB, &QRadioButton::clicked, this, &TSettingsForm::RemovableMediaRBClick);
    connect(DirectoryRB, &QRadioButton::clicked, this, &TSettingsForm::DirectoryRBClick);
    connect(DelMeasurementsCB, &QCheckBox::clicked, this, &TSettingsForm::DelMeasurementsCBClick);
}

// Loads the settings into logic_ and from there into the controls; `now` is passed on to the
// logic.
void TSettingsForm::FormCreate(TDateTime now) {
    TVardelDatabase connectionSettings;
    const QString message = logic_.FormCreate(connectionSettings, files_.IniFile(), now);
    // The setters below emit change signals. Without this flag, setting the date would run
    // TakeControls at once and copy the still unfilled controls into logic_: a loaded time of
    // 02:30:00 would be overwritten by the "00:00:00" from the constructor before it was ever
    // shown.
    filling_ = true;
    ScheduleDatePicker->setDate(logic_.ScheduleDate);
    ScheduleTimeEdit->setText(logic_.ScheduleTimeText);
    PeriodSpin->setValue(logic_.PeriodCount);
    PeriodBox->setCurrentIndex(logic_.PeriodIndex);
    PrefixEdit->setText(logic_.Prefix);
    DateFormatBox->setCurrentText(logic_.DateFormat);
    TrailEdit->setText(logic_.Trail);
    ExtEdit->setText(logic_.Extension);
    // Only this button is set here; RemovableMediaRBClick below derives DirectoryRB from it.
    RemovableMediaRB->setChecked(logic_.RemovableMedia);
    DirEdit->setText(logic_.Directory);
    DelMeasurementsCB->setChecked(logic_.DeleteMeasurements);
    DelPeriodSpin->setValue(logic_.DelPeriodCount);
    DelPeriodBox->setCurrentIndex(logic_.DelPeriodIndex);
    StartBtn->setEnabled(logic_.StartEnabled);
    filling_ = false;
    // One update for all the changes held back while filling, followed by the handlers that enable
    // or disable the dependent controls.
    ScheduleDatePickerChange();
    RemovableMediaRBClick();
    DelMeasurementsCBClick();
    // Comes last, so the form is complete behind the message.
    if (!message.isEmpty()) {
        questions_.ShowMessage(this, message);
    }
}

// Copies every editable value, so logic_ is up to date whichever control changed. An input added
// to the form needs a line here and one in FormCreate.
void TSettingsForm::TakeControls() {
    logic_.ScheduleDate = ScheduleDatePicker->date();
    logic_.ScheduleTimeText = ScheduleTimeEdit->text();
    logic_.PeriodCount = PeriodSpin->value();
    logic_.PeriodIndex = PeriodBox->currentIndex();
    logic_.Prefix = PrefixEdit->text();
    logic_.DateFormat = DateFormatBox->currentText();
    logic_.Trail = TrailEdit->text();
    logic_.Extension = ExtEdit->text();
    logic_.RemovableMedia = RemovableMediaRB->isChecked();
    logic_.Directory = DirEdit->text();
    logic_.DeleteMeasurements = DelMeasurementsCB->isChecked();
    logic_.DelPeriodCount = DelPeriodSpin->value();
    logic_.DelPeriodIndex = DelPeriodBox->currentIndex();
}

// Brings the results of logic_ back to the form; call it after each step that may change the marks
// or the example.
void TSettingsForm::ShowMarks() {
    MarkRed(ScheduleTimeEdit, logic_.TimeRed);
    MarkRed(DateFormatBox, logic_.FormatRed);
    MarkRed(ExampleEdit, logic_.ExampleRed);
    MarkRed(DirEdit, logic_.DirRed);
    ExampleEdit->setText(logic_.Example);
}

// Shared by the date, time, prefix, format, trail and extension controls. Intervals and the target
// folder don't come through here and are picked up by the next TakeControls.
void TSettingsForm::ScheduleDatePickerChange() {
    if (filling_) {
        return;
    }
    TakeControls();
    logic_.UpdateExample();
    ShowMarks();
}

// Saves only when the check passes and the questions are answered with yes; any other way out
// leaves the dialog open and the INI file untouched.
void TSettingsForm::StartBtnClick() {
    TakeControls();
    // Clears the marks of an earlier attempt, so that after the check only current problems are
    // red.
    logic_.ExampleRed = false;
    logic_.DirRed = false;
    const TBackupSettingsLogic::TCheckResult checked = logic_.CheckBeforeSave();
    // Before the return, so the user sees which field held up the saving.
    ShowMarks();
    if (checked != TBackupSettingsLogic::TCheckResult::Ready) {
        return;
    }
    if (!questions_.AskToSave(*this)) {
        return;
    }
    // The second question comes only when deletion is ticked, since that removes rows from the
    // database.
    if (logic_.DeleteMeasurements && !questions_.Confirm(this, logic_.DeleteQuestion())) {
        return;
    }
    logic_.Save(files_.IniFile());
    accept();
}

void TSettingsForm::DirBtnClick() {
    // The picker opens at the typed folder if it exists, otherwise it gets an empty start.
    const QString start = QFileInfo(DirEdit->text()).isDir() ? DirEdit->text() : QString();
    const QString chosen = questions_.PickFolder(this, QStringLiteral("Backup directory"), start);
    // An empty choice keeps the directory already entered.
    if (!chosen.isEmpty()) {
        DirEdit->setText(chosen);
    }
}

// Also called by FormCreate to bring the directory controls in line with the loaded choice.
void TSettingsForm::RemovableMediaRBClick() {
    // Sets the opposite state in both directions: unchecking removable media selects the directory
    // and enables its field and button.
    DirectoryRB->setChecked(!RemovableMediaRB->isChecked());
    DirEdit->setEnabled(DirectoryRB->isChecked());
    DirBtn->setEnabled(DirectoryRB->isChecked());
}

// The mirror image of RemovableMediaRBClick. The directory text is kept while disabled, so
// switching back brings it up again.
void TSettingsForm::DirectoryRBClick() {
    RemovableMediaRB->setChecked(!DirectoryRB->isChecked());
    DirEdit->setEnabled(DirectoryRB->isChecked());
    DirBtn->setEnabled(DirectoryRB->isChecked());
}

// Disabled period controls keep their values, and TakeControls still reads them, so the age is not
// lost while deletion is off.
void TSettingsForm::DelMeasurementsCBClick() {
    DelPeriodSpin->setEnabled(DelMeasurementsCB->isChecked());
    DelPeriodBox->setEnabled(DelMeasurementsCB->isChecked());
}
