/*
 * Lets the user choose a period, a grouping and an auto refresh interval. The caller's five values
 * are loaded into the controls when the dialog is built and written back only by OK, once the
 * period has been checked. The quick buttons and the graphical tuner merely fill the controls, so
 * Cancel still discards what they set. Signals are connected before the controls are loaded, so
 * the handlers already run during loading and the order of the steps there matters.
 */
#include "desktop/pages/period/period_dialog.h"

#include <QCalendarWidget>
#include <QFont>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"

namespace {

// Dynamic property that records the mark, so IsMarked need not read it back from the style sheet.
const char* const kMarkedProperty = "wrongTime";

// Returns the widget it was given, with its own type, so that creating, naming and storing fit in
// one expression.
template <typename T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLineEdit* TimeEdit(QWidget* parent, const char* name) {
    // The time is read through displayText, which keeps the blank positions; text() would drop
    // them and the digits would lose their places.
    auto* edit = Named(new QLineEdit(parent), name);
    // Digits may be left blank; a blank position reads as 0.
    edit->setInputMask(QStringLiteral("00:00:00;_"));
    edit->setMaxLength(8);
    return edit;
}

QCalendarWidget* Calendar(QWidget* parent, const char* name) {
    auto* calendar = Named(new QCalendarWidget(parent), name);
    calendar->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    calendar->setGridVisible(false);
    return calendar;
}

}  // namespace

// Keeps the pointers, not copies. All five must be non-null, since FormCreate reads them at once,
// and must stay valid until the dialog is closed, since OK writes through them.
TPeriodDlg::TPeriodDlg(QWidget* owner, TVardelDatabase* connection, int locationId, TDateTime* start,
                       TDateTime* end, int* groupBy, int* viewmode, int* autoRefresh)
    : QDialog(owner),
      connection_(connection),
      locationId_(locationId),
      start_(start),
      end_(end),
      groupBy_(groupBy),
      viewmode_(viewmode),
      autoRefresh_(autoRefresh) {
    setObjectName(QStringLiteral("PeriodDlg"));
    setWindowTitle(QStringLiteral("Period selector"));
    // Must come first: the size constraint needs the layout and FormCreate needs the controls
    // created here.
    BuildControls();
    // As large as its controls need at the user's font, and no larger: nothing is cut.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    FormCreate();
}

// Lays out a grid of two rows and three columns: the two period groups and the quick buttons
// above, then grouping, refresh and OK/Cancel. The widgets are parented to the dialog or to a
// group in it, so Qt deletes them with it.
void TPeriodDlg::BuildControls() {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    // `calendar` and `edit` are references to the member pointers, so one lambda fills the start
    // members on one call and the end members on the other.
    const auto periodGroup = [this](const QString& caption, QCalendarWidget*& calendar, QLineEdit*& edit,
                                    const char* calendarName, const char* editName) {
        auto* group = new QGroupBox(caption, this);
        auto* box = new QVBoxLayout(group);
        box->setContentsMargins(4, 4, 4, 4);
        box->setSpacing(2);
        calendar = Calendar(group, calendarName);
        box->addWidget(calendar);
        auto* timeRow = new QHBoxLayout;
        timeRow->addWidget(new QLabel(QStringLiteral("Time"), group));
        edit = TimeEdit(group, editName);
        timeRow->addWidget(edit);
        timeRow->addStretch();
        box->addLayout(timeRow);
        return group;
    };
    layout->addWidget(periodGroup(QStringLiteral(" Start of period "), StartDateBox, StartTimeEdit, "StartDateBox",
                                  "StartTimeEdit"),
                      0, 0);
    layout->addWidget(
        periodGroup(QStringLiteral(" End of period "), EndDateBox, EndTimeEdit, "EndDateBox", "EndTimeEdit"), 0, 1);

    auto* quick = new QVBoxLayout;
    const auto button = [this](const char* caption, const char* name) {
        return Named(new QPushButton(QLatin1String(caption), this), name);
    };
    TodayBtn = button("Today", "TodayBtn");
    dayBtn = button("Last 24 h", "dayBtn");
    YesterdayBtn = button("Yesterday", "YesterdayBtn");
    weekBtn = button("Last 7 days", "weekBtn");
    monthBtn = button("Last 4 weeks", "monthBtn");
    TuneBtn = button("Tune graphical", "TuneBtn");
    for (QPushButton* b : {TodayBtn, dayBtn, YesterdayBtn, weekBtn, monthBtn}) {
        quick->addWidget(b);
    }
    // The stretch pushes the tuner button to the bottom, apart from the quick periods.
    quick->addStretch();
    quick->addWidget(TuneBtn);
    layout->addLayout(quick, 0, 2);

    auto* groupHistory = new QGroupBox(QStringLiteral(" Group History "), this);
    auto* groupLayout = new QGridLayout(groupHistory);
    groupLayout->setContentsMargins(4, 2, 4, 2);
    groupLayout->setVerticalSpacing(2);
    groupLayout->addWidget(new QLabel(QStringLiteral("By"), groupHistory), 0, 0);
    GroupByBox = Named(new QComboBox(groupHistory), "GroupByBox");
    groupLayout->addWidget(GroupByBox, 0, 1);
    // The three radio buttons share this box as parent, which makes them exclusive in Qt;
    // SetAlignment relies on that to clear the other two.
    AlignBox = Named(new QGroupBox(QStringLiteral("Alignment"), groupHistory), "AlignBox");
    auto* alignLayout = new QHBoxLayout(AlignBox);
    alignLayout->setContentsMargins(4, 0, 4, 0);
    AlignLeft = new QRadioButton(QStringLiteral("Left"), AlignBox);
    AlignCenter = new QRadioButton(QStringLiteral("Center"), AlignBox);
    AlignRight = new QRadioButton(QStringLiteral("Right"), AlignBox);
    for (QRadioButton* radio : {AlignLeft, AlignCenter, AlignRight}) {
        alignLayout->addWidget(radio);
    }
    groupLayout->addWidget(AlignBox, 1, 0, 1, 2);
    GapBox = Named(new QCheckBox(QStringLiteral("Show data gaps"), groupHistory), "GapBox");
    groupLayout->addWidget(GapBox, 2, 0, 1, 2);
    layout->addWidget(groupHistory, 1, 0);

    auto* refreshGroup = new QGroupBox(this);
    auto* refreshLayout = new QGridLayout(refreshGroup);
    refreshLayout->setContentsMargins(4, 2, 4, 2);
    RefreshCB = Named(new QCheckBox(QStringLiteral(" Auto refresh"), refreshGroup), "RefreshCB");
    RefreshSpin = Named(new QSpinBox(refreshGroup), "RefreshSpin");
    // The minimum of 1 leaves 0 free to mean that auto refresh is off. A larger stored value is
    // clamped: 90 shows as 60, and OK then stores 60.
    RefreshSpin->setRange(1, 60);
    RefreshSpin->setValue(5);
    refreshLayout->addWidget(RefreshCB, 0, 0, 1, 4);
    refreshLayout->addWidget(new QLabel(QStringLiteral("Every"), refreshGroup), 1, 1);
    refreshLayout->addWidget(RefreshSpin, 1, 2);
    refreshLayout->addWidget(new QLabel(QStringLiteral("minute(s)"), refreshGroup), 1, 3);
    auto* note = new QLabel(QStringLiteral("In case Auto refresh is enabled, the End of period will frequently be "
                                           "shifted to the current time and the Start of period will be shifted "
                                           "with the same portion."),
                            refreshGroup);
    note->setWordWrap(true);
    QFont noteFont = note->font();
    noteFont.setPointSizeF(noteFont.pointSizeF() * 0.85);
    note->setFont(noteFont);
    refreshLayout->addWidget(note, 2, 0, 1, 4);
    layout->addWidget(refreshGroup, 1, 1);

    auto* buttons = new QVBoxLayout;
    okBtn = button("&OK", "okBtn");
    cancelBtn = button("&Cancel", "cancelBtn");
    // Enter then triggers OK, unless another push button has the focus.
    okBtn->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(okBtn);
    buttons->addWidget(cancelBtn);
    layout->addLayout(buttons, 1, 2);
    layout->setRowStretch(0, 3);
    layout->setRowStretch(1, 1);

    // Connected after all controls exist, because the handlers use several of them, for example
    // AlignBox and GapBox when the grouping changes.
    connect(TodayBtn, &QPushButton::clicked, this, &TPeriodDlg::TodayBtnClick);
    connect(dayBtn, &QPushButton::clicked, this, &TPeriodDlg::dayBtnClick);
    connect(YesterdayBtn, &QPushButton::clicked, this, &TPeriodDlg::YesterdayBtnClick);
    connect(weekBtn, &QPushButton::clicked, this, &TPeriodDlg::weekBtnClick);
    connect(monthBtn, &QPushButton::clicked, this, &TPeriodDlg::monthBtnClick);
    connect(TuneBtn, &QPushButton::clicked, this, &TPeriodDlg::TuneBtnClick);
    connect(okBtn, &QPushButton::clicked, this, &TPeriodDlg::okBtnClick);
    connect(cancelBtn, &QPushButton::clicked, this, &TPeriodDlg::cancelBtnClick);
    connect(RefreshCB, &QCheckBox::toggled, this, &TPeriodDlg::RefreshCBClick);
    connect(GroupByBox, &QComboBox::currentIndexChanged, this, &TPeriodDlg::GroupByBoxChange);
    connect(StartTimeEdit, &QLineEdit::textChanged, this, &TPeriodDlg::StartTimeEditChange);
    connect(EndTimeEdit, &QLineEdit::textChanged, this, &TPeriodDlg::EndTimeEditChange);
}

// Loads the caller's values into the controls. The grouping has to be set before the gap box,
// because a change to the first entry unticks that box.
void TPeriodDlg::FormCreate() {
    ShowStart(*start_);
    ShowEnd(*end_);
    RefreshCB->setChecked(*autoRefresh_ > 0);
    if (*autoRefresh_ > 0) {
        RefreshSpin->setValue(*autoRefresh_);
    }
    // Called directly because `toggled` fires only on a change: with auto refresh at 0 the box
    // stays unticked, no signal comes and the spin box would remain enabled.
    RefreshCBClick();
    // The minutes travel as item data and are what OK reads back. Adding the first item already
    // selects it and so runs GroupByBoxChange.
    for (const TGroupingChoice& choice : GroupingChoices()) {
        GroupByBox->addItem(choice.caption, choice.minutes);
    }
    GroupByBox->setCurrentIndex(GroupingIndexOf(*groupBy_));
    SetAlignment(AlignmentOf(*viewmode_));
    GapBox->setChecked(*viewmode_ & kViewShowGaps);
    // Needed when the first entry stays selected, since no signal follows then; it disables the
    // alignment and gap controls and drops a gap tick that the view mode had set.
    GroupByBoxChange();
}

// The whole part of the value is the day and the fraction the time: 45000.75 selects day 45000 and
// shows 18:00:00.
void TPeriodDlg::ShowStart(TDateTime value) {
    StartDateBox->setSelectedDate(ToQDate(std::trunc(value)));
    StartTimeEdit->setText(FormatDateTime(QStringLiteral("hh:nn:ss"), value));
}

void TPeriodDlg::ShowEnd(TDateTime value) {
    EndDateBox->setSelectedDate(ToQDate(std::trunc(value)));
    EndTimeEdit->setText(FormatDateTime(QStringLiteral("hh:nn:ss"), value));
}

bool TPeriodDlg::IsMarked(const QLineEdit* edit) {
    return edit->property(kMarkedProperty).toBool();
}

// Property and colour are changed together, so what IsMarked reports matches what the user sees.
// An empty style sheet brings back the normal look.
void TPeriodDlg::Mark(QLineEdit* edit, bool wrong) {
    edit->setProperty(kMarkedProperty, wrong);
    edit->setStyleSheet(wrong ? QStringLiteral("QLineEdit { background: red; }") : QString());
}

// Checks both ends together and marks the field at fault. The earlier marks are cleared first, so
// a corrected field does not stay red. Callers use `start` and `end` only when this returns true.
bool TPeriodDlg::ReadPeriod(TDateTime& start, TDateTime& end) {
    Mark(StartTimeEdit, false);
    Mark(EndTimeEdit, false);
    // The leading :: selects the free function; without it the name would resolve to this member.
    switch (::ReadPeriod(FromQDate(StartDateBox->selectedDate()), StartTimeEdit->displayText(),
                         FromQDate(EndDateBox->selectedDate()), EndTimeEdit->displayText(), start, end)) {
        case TPeriodCheck::Valid:
            return true;
        case TPeriodCheck::BadStartTime:
            Mark(StartTimeEdit, true);
            return false;
        case TPeriodCheck::BadEndTime:
        // Both times can be read here but the period holds nothing, and the end field is the one
        // that gets the mark.
        case TPeriodCheck::Empty:
            Mark(EndTimeEdit, true);
            return false;
    }
    return false;
}

// Runs on each edit and judges this one time alone, discarding the value it reads. A red field can
// therefore clear while typing, and the two ends are compared only in ReadPeriod.
void TPeriodDlg::StartTimeEditChange() {
    TDateTime time = 0;
    Mark(StartTimeEdit, !ReadTimeOfDay(StartTimeEdit->displayText(), time));
}

void TPeriodDlg::EndTimeEditChange() {
    TDateTime time = 0;
    Mark(EndTimeEdit, !ReadTimeOfDay(EndTimeEdit->displayText(), time));
}

// Works out the period from the current clock() value and changes only the controls; the caller's
// values wait for OK.
void TPeriodDlg::ApplyQuick(TQuickPeriod kind) {
    TDateTime start = 0, end = 0;
    QuickPeriod(kind, clock(), start, end);
    ShowStart(start);
    ShowEnd(end);
}

void TPeriodDlg::TodayBtnClick() {
    ApplyQuick(TQuickPeriod::Today);
}
void TPeriodDlg::dayBtnClick() {
    ApplyQuick(TQuickPeriod::Last24Hours);
}
void TPeriodDlg::YesterdayBtnClick() {
    ApplyQuick(TQuickPeriod::Yesterday);
}
void TPeriodDlg::weekBtnClick() {
    ApplyQuick(TQuickPeriod::Last7Days);
}
void TPeriodDlg::monthBtnClick() {
    ApplyQuick(TQuickPeriod::Last4Weeks);
}

// Passes the period shown in the controls to the graphical tuner and takes over its result. A
// period that fails the check stops here, with the wrong field marked.
void TPeriodDlg::TuneBtnClick() {
    TDateTime start = 0, end = 0;
    if (!ReadPeriod(start, end)) {
        return;
    }
    const QString tuner = QStringLiteral("TPeriodTunerDlg");
    // The tuner is looked up by name, so this dialog does not depend on its class; if none is
    // registered, the user gets a message.
    if (!DesktopDialogs().Has(tuner)) {
        Prompt().ShowMessage(this, NotAvailableText(QStringLiteral("Graphical Period Tuner")));
        return;
    }
    TDialogRequest request;
    request.owner = this;
    request.database = connection_;
    request.locationId = locationId_;
    request.periodStart = start;
    request.periodEnd = end;
    // The request carries data both ways: its period fields are read again after the dialog
    // closes, and only if it was accepted.
    if (DesktopDialogs().Show(tuner, request) == QDialog::Accepted) {
        ShowStart(request.periodStart);
        ShowEnd(request.periodEnd);
    }
}

// Index 0 is the ungrouped entry and -1 means no selection; both count as ungrouped. The gap tick
// is removed, so OK cannot store it without a grouping, and it does not come back when a grouping
// is chosen again. The alignment choice is kept.
void TPeriodDlg::GroupByBoxChange() {
    const bool grouped = GroupByBox->currentIndex() > 0;
    AlignBox->setEnabled(grouped);
    GapBox->setEnabled(grouped);
    if (!grouped) {
        GapBox->setChecked(false);
    }
}

void TPeriodDlg::RefreshCBClick() {
    RefreshSpin->setEnabled(RefreshCB->isChecked());
}

// Any alignment other than left or right selects the centre button.
void TPeriodDlg::SetAlignment(TGroupAlignment alignment) {
    (alignment == TGroupAlignment::Left    ? AlignLeft
     : alignment == TGroupAlignment::Right ? AlignRight
                                           : AlignCenter)
        ->setChecked(true);
}

// The reverse of SetAlignment; with no button checked it gives Center.
TGroupAlignment TPeriodDlg::Alignment() const {
    if (AlignLeft->isChecked()) {
        return TGroupAlignment::Left;
    }
    return AlignRight->isChecked() ? TGroupAlignment::Right : TGroupAlignment::Center;
}

// Reads the period into locals first, so a failed check leaves the caller's values untouched and
// the dialog open. After a passed check all five are written before accept() closes it. No
// grouping selection is stored as 0, and so is an unticked auto refresh, whatever the spin box
// shows.
void TPeriodDlg::okBtnClick() {
    TDateTime start = 0, end = 0;
    if (!ReadPeriod(start, end)) {
        return;
    }
    *start_ = start;
    *end_ = end;
    *groupBy_ = GroupByBox->currentIndex() >= 0 ? GroupByBox->currentData().toInt() : 0;
    *viewmode_ = ViewmodeOf(Alignment(), GapBox->isChecked());
    *autoRefresh_ = RefreshCB->isChecked() ? RefreshSpin->value() : 0;
    accept();
}

void TPeriodDlg::cancelBtnClick() {
    reject();
}
