/*
 * Lets the user set a tag's value by hand, either typed or picked from a list of states, with a
 * date and a time. The constructor builds the widgets and then fills them from the tag, whose type
 * decides which inputs are shown. Edits and selections only adjust the inputs and the OK button.
 * On OK the raw texts go through CheckSetValueInput, a confirmation and StoreSetValue, and the
 * dialog closes only when the last one succeeds. The rows of `stateBox` and the entries of
 * `states_` must keep the same order, since the row is used as the index.
 */
#include "desktop/datatools/setvalue/set_value_dlg.h"

#include <QDateEdit>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "datastore/sql/connection.h"
#include "desktop/datatools/setvalue/set_value_entry.h"
#include "desktop/datatools/setvalue/set_value_store.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/common/edit_numbers.h"
#include "desktop/tagconfig/setpoints/edit_wgs84_dlg.h"

namespace {

// Dynamic property set on an edit that MarkFailedEdits has coloured, so that a later check knows
// which ones to clear.
const char* const kSetValueMarked = "qorvSetValueMarked";

QLabel* NewSetValueLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // units from the database
    return label;
}

}  // namespace

TSetValueDlg::TSetValueDlg(QWidget* owner, TVardelDatabase* connection, int locationId, int tagId)
    : QDialog(owner), connection_(connection) {
    (void)locationId;  // the map page passes its location; the tag says everything
    // Set before FormCreate, which reads the tag by this id. BuildControls has to run first as
    // well, because FormCreate fills the widgets it makes.
    tag_.TagId = tagId;
    setWindowTitle(QStringLiteral("Set value"));
    setObjectName(QStringLiteral("SetValueDlg"));
    BuildControls();
    FormCreate();
}

// Creates the widgets, then the layout, then the connections. Connecting last keeps the starting
// texts set here from running the change handlers.
void TSetValueDlg::BuildControls() {
    nameEdit = NewNamedEdit(this, "nameEdit", 254);
    nameEdit->setReadOnly(true);
    valueLabel = NewSetValueLabel(this, QStringLiteral("Value"));
    valueEdit = NewNamedEdit(this, "valueEdit", 32);
    unitLabel = NewSetValueLabel(this, QString());
    minRangeLabel = NewSetValueLabel(this, QStringLiteral("Minimum range"));
    minRangeEdit = NewNamedEdit(this, "minRangeEdit", 32);
    minRangeEdit->setEnabled(false);
    maxRangeLabel = NewSetValueLabel(this, QStringLiteral("Maximum range"));
    maxRangeEdit = NewNamedEdit(this, "maxRangeEdit", 32);
    maxRangeEdit->setEnabled(false);
    stateBox = new QListWidget(this);
    stateBox->setObjectName(QStringLiteral("stateBox"));
    densityGroup = new QGroupBox(QStringLiteral(" Product density "), this);
    DensityEdit = NewNamedEdit(densityGroup, "DensityEdit", 32);
    // The starting texts of the density edits matter even while their group is hidden:
    // valueEditChange enables OK only when DensityEdit and CorrEdit are not empty.
    DensityEdit->setText(QStringLiteral("1"));
    atLabel = NewSetValueLabel(densityGroup, QStringLiteral("at"));
    TempEdit = NewNamedEdit(densityGroup, "TempEdit", 32);
    TempEdit->setText(QStringLiteral("0"));
    degreeLabel = NewSetValueLabel(densityGroup, QStringLiteral("\u00B0C"));
    corrLabel = NewSetValueLabel(densityGroup, QStringLiteral("Correction factor"));
    CorrEdit = NewNamedEdit(densityGroup, "CorrEdit", 32);
    CorrEdit->setText(QStringLiteral("0"));
    perDegreeLabel = NewSetValueLabel(densityGroup, QStringLiteral("per \u00B0C"));
    datePicker = new QDateEdit(this);
    datePicker->setObjectName(QStringLiteral("datePicker"));
    datePicker->setCalendarPopup(true);
    timeEdit = NewNamedEdit(this, "timeEdit", 8);
    // A 0 in the mask allows a digit without demanding it, so an incomplete time can still reach
    // CheckSetValueInput.
    timeEdit->setInputMask(QStringLiteral("00:00:00;_"));
    commentGroup = new QGroupBox(QStringLiteral(" Comment "), this);
    commentEdit = NewNamedEdit(commentGroup, "commentEdit", 254);
    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("&OK"));
    OkBtn->setDefault(true);
    // Stays disabled until a change handler or a chosen state enables it.
    OkBtn->setEnabled(false);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("&Cancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Tag"), nameEdit);
    auto* value = new QHBoxLayout;
    value->addWidget(valueEdit, 1);
    value->addWidget(unitLabel);
    form->addRow(valueLabel, value);
    form->addRow(minRangeLabel, minRangeEdit);
    form->addRow(maxRangeLabel, maxRangeEdit);
    auto* density = new QGridLayout(densityGroup);
    density->addWidget(DensityEdit, 0, 0);
    density->addWidget(NewSetValueLabel(densityGroup, QStringLiteral("ton/m\u00B3")), 0, 1);
    density->addWidget(atLabel, 0, 2);
    density->addWidget(TempEdit, 0, 3);
    density->addWidget(degreeLabel, 0, 4);
    density->addWidget(corrLabel, 1, 0, 1, 3);
    density->addWidget(CorrEdit, 1, 3);
    density->addWidget(perDegreeLabel, 1, 4);
    // Shown by stateBoxClick alone, so it stays hidden for a typed value.
    densityGroup->hide();
    auto* when = new QHBoxLayout;
    when->addWidget(datePicker, 1);
    when->addWidget(timeEdit);
    auto* comment = new QVBoxLayout(commentGroup);
    comment->addWidget(commentEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(stateBox, 1);
    layout->addWidget(densityGroup);
    layout->addLayout(when);
    layout->addWidget(commentGroup);
    layout->addStretch();
    layout->addLayout(ClosingButtonRow({OkBtn, CancelBtn}));
    resize(360, 240);

    connect(OkBtn, &QPushButton::clicked, this, &TSetValueDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(valueEdit, &QLineEdit::textChanged, this, &TSetValueDlg::valueEditChange);
    for (QLineEdit* edit : {DensityEdit, TempEdit, CorrEdit}) {
        connect(edit, &QLineEdit::textChanged, this, &TSetValueDlg::DensityEditChange);
    }
    // Both signals are needed: moving with the keys gives no itemClicked, and clicking the current
    // row again gives no currentRowChanged. A click on another row runs the handler twice, which
    // only fills in the same values again.
    connect(stateBox, &QListWidget::itemClicked, this, &TSetValueDlg::stateBoxClick);
    connect(stateBox, &QListWidget::currentRowChanged, this, &TSetValueDlg::stateBoxClick);
    connect(stateBox, &QListWidget::itemDoubleClicked, this, &TSetValueDlg::stateBoxDblClick);
}

// Fills the widgets from the tag and fits the dialog to it. The tag must be read first, as its
// type, its read-only state and its ranges steer all that follows.
void TSetValueDlg::FormCreate() {
    QString error;
    if (!ReadSetValueTag(connection_, tag_.TagId, tag_, &error)) {
        Prompt().ShowError(this, error);
    }
    nameEdit->setText(tag_.TagName);
    unitLabel->setText(tag_.UnitText);
    minRangeEdit->setText(EditNumberText(tag_.MinRange));
    maxRangeEdit->setText(EditNumberText(tag_.MaxRange));
    if (tag_.ReadOnly()) {
        OkBtn->hide();
        valueEdit->setEnabled(false);
        stateBox->setEnabled(false);
    }
    // The state list and the typed inputs exclude each other; the comment belongs to the typed
    // side and is hidden with it.
    const bool states = tag_.ShowsStates();
    stateBox->setVisible(states);
    for (QWidget* typed : std::initializer_list<QWidget*>{valueLabel, valueEdit, unitLabel, minRangeLabel, minRangeEdit,
                                                          maxRangeLabel, maxRangeEdit, commentGroup}) {
        typed->setVisible(!states);
    }
    // For these two types a mouse press in the value field opens the coordinate editor through
    // eventFilter; other tags never get the filter.
    if (tag_.TagType == 7 || tag_.TagType == 8) {
        valueEdit->installEventFilter(this);
    }
    // Read once for both fields, so the date and the time cannot fall on different sides of
    // midnight.
    const TDateTime now = Now();
    datePicker->setDate(ToQDate(now));
    timeEdit->setText(FormatDateTime(QStringLiteral("hh:nn:ss"), now));
    if (states) {
        states_ = ReadNameTableStates(connection_, tag_);
        for (const TNameTableState& state : states_) {
            // Added in the order of `states_`, because stateBoxClick and the checked input refer
            // to a state by its row.
            stateBox->addItem(state.Name);
        }
        if (states_.size() > 1) {
            // Adds 13 pixels per state up to a height of 600: 10 states give 370, and 28 would
            // give 604 and are held at 600.
            resize(width(), std::min(240 + 13 * static_cast<int>(states_.size()), 600));
        }
        stateBox->setFocus();
    } else {
        valueEdit->setFocus();
    }
}

bool TSetValueDlg::eventFilter(QObject* watched, QEvent* event) {
    // The isEnabled test keeps the editor closed for a read-only tag, whose value field FormCreate
    // disables. The press is passed on afterwards, so the field still handles it.
    if (watched == valueEdit && event->type() == QEvent::MouseButtonPress && valueEdit->isEnabled()) {
        EditLatLong();
    }
    return QDialog::eventFilter(watched, event);
}

void TSetValueDlg::valueEditChange() {
    OkBtn->setEnabled(!valueEdit->text().isEmpty() && !DensityEdit->text().isEmpty() &&
                      !CorrEdit->text().isEmpty());
}

void TSetValueDlg::DensityEditChange() {
    OkBtn->setEnabled(!DensityEdit->text().isEmpty());
}

// Shows the density inputs that suit the chosen state and fills them with its stored figures.
// Choosing a state, or clicking the current one again, replaces whatever was typed there.
void TSetValueDlg::stateBoxClick() {
    const int row = stateBox->currentRow();
    // The row is -1 while nothing is selected.
    if (row < 0 || row >= states_.size()) {
        return;
    }
    const TNameTableState& state = states_[row];
    densityGroup->setVisible(DensityInputsShown(tag_, state));
    // With the density entered by hand, only the density itself is asked for; the correction
    // factor also goes when the state's CnvMode is 1.
    for (QWidget* temperature : std::initializer_list<QWidget*>{atLabel, TempEdit, degreeLabel}) {
        temperature->setVisible(!tag_.DensityByHand);
    }
    for (QWidget* correction : std::initializer_list<QWidget*>{corrLabel, CorrEdit, perDegreeLabel}) {
        correction->setVisible(!tag_.DensityByHand && state.CnvMode != 1);
    }
    DensityEdit->setText(EditNumberText(state.Density));
    TempEdit->setText(EditNumberText(state.Temperature));
    CorrEdit->setText(EditNumberText(state.CorrFactor));
    // Comes after the three setText calls, since those can run DensityEditChange, which sets the
    // button too. isHidden tells whether the group itself was hidden; isVisible would also be
    // false while the dialog is not yet on screen, as when a row is selected before showing it.
    OkBtn->setEnabled(densityGroup->isHidden() || (!DensityEdit->text().isEmpty() && !TempEdit->text().isEmpty() &&
                                                   !CorrEdit->text().isEmpty()));
}

// Refills the density inputs from the state first, so a double click offers the stored figures for
// confirmation and not ones typed earlier.
void TSetValueDlg::stateBoxDblClick() {
    stateBoxClick();
    OkBtnClick();
}

// The leading :: picks the free function; a plain call would find this member, which takes no
// arguments. The last argument tells type 7 from type 8.
void TSetValueDlg::EditLatLong() {
    ::EditLatLong(this, valueEdit, tag_.TagType == 7);
}

// Colours the edits whose object names are in `failed` and clears those it coloured before. Edits
// it never marked keep their style sheet, as a property that was never set reads as false. The
// names must match the object names exactly, for example "timeEdit".
void TSetValueDlg::MarkFailedEdits(const QStringList& failed) {
    for (QLineEdit* edit : {valueEdit, timeEdit, DensityEdit, TempEdit, CorrEdit}) {
        const bool marked = failed.contains(edit->objectName());
        if (marked || edit->property(kSetValueMarked).toBool()) {
            edit->setStyleSheet(marked ? QStringLiteral("background-color: red;") : QString());
            edit->setProperty(kSetValueMarked, marked);
        }
    }
}

// Gathers the inputs, checks them, asks for confirmation and stores the entry; each step that does
// not succeed returns with the dialog open and the input kept.
void TSetValueDlg::OkBtnClick() {
    if (tag_.ReadOnly()) {
        return;
    }
    TSetValueInput input;
    input.Date = FromQDate(datePicker->date());
    input.TimeText = timeEdit->text();
    input.ValueText = valueEdit->text();
    // -1 stands for a typed value; a state list with nothing selected gives -1 too.
    input.StateIndex = tag_.ShowsStates() ? stateBox->currentRow() : -1;
    input.DensityText = DensityEdit->text();
    input.TemperatureText = TempEdit->text();
    input.CorrFactorText = CorrEdit->text();
    input.Comment = commentEdit->text();
    const TSetValueCheck check = CheckSetValueInput(tag_, states_, input);
    // Runs before the Ready test, so a corrected field loses its colour even when the check now
    // passes.
    MarkFailedEdits(check.Failed);
    if (!check.Ready) {
        return;
    }
    if (!Prompt().Confirm(this, QStringLiteral("Do your really want to set the value?"))) {
        return;
    }
    // Stores the checked entry and not the raw texts; LastError is read at once, while it still
    // belongs to this step.
    if (!StoreSetValue(connection_, tag_, check.Entry)) {
        Prompt().ShowError(this, connection_->LastError);
        return;
    }
    accept();
}
