/*
 * Asks how recorded values are to be changed and hands the choice back through the caller's
 * pointers; it changes no records itself. The constructor builds the widgets and ends with
 * FormCreate, which fills them and picks the first choice; after that the radio buttons decide
 * which fields are open. Both apply buttons lead to Apply, which confirms, turns the checked
 * button into an operation and reads the numbers it needs. The outputs are written only on the way
 * to accept(), so the pointers must stay valid until the dialog closes.
 */
#include "desktop/datatools/tagdata/edit_data_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "datastore/common/number_input.h"
#include "desktop/datatools/tagdata/marker_rules.h"
#include "desktop/datatools/tagdata/tag_data_editor.h"
#include "desktop/mainwindow/shell/user_prompt.h"

TEditDataForm::TEditDataForm(QWidget* owner, TDateTime recordTime, TDateTime rangeStart, TDateTime rangeEnd,
                             double* value, double* endValue, int* operation, bool* applyToAll,
                             const QString& unitText, const TConversionTableList* conversionTables,
                             int* conversionTableId)
    : QDialog(owner),
      recordTime_(recordTime),
      rangeStart_(rangeStart),
      rangeEnd_(rangeEnd),
      value_(value),
      endValue_(endValue),
      operation_(operation),
      applyToAll_(applyToAll),
      unitText_(unitText),
      conversionTables_(conversionTables),
      conversionTableId_(conversionTableId) {
    setObjectName(QStringLiteral("EditDataForm"));
    setWindowTitle(QStringLiteral("Edit Data"));
    setFont(QFont(QStringLiteral("Arial"), 8));
    resize(404, 452);

    grpEditBox = new QGroupBox(this);
    auto* grid = new QGridLayout(grpEditBox);
    TimestampLab = new QLabel(QStringLiteral("Timestamp:"), grpEditBox);
    Label3 = new QLabel(QStringLiteral("Value:"), grpEditBox);
    QFont bold = TimestampLab->font();
    bold.setBold(true);
    TimestampLab->setFont(bold);
    Label3->setFont(bold);
    xValueLabel = new QLabel(QStringLiteral("<x>"), grpEditBox);
    yValueLabel = new QLabel(QStringLiteral("<y>"), grpEditBox);
    UnitLab = new QLabel(QStringLiteral("<unit>"), grpEditBox);
    UnitLab->setTextFormat(Qt::PlainText);  // the tag's unit from the database
    grid->addWidget(TimestampLab, 0, 0);
    grid->addWidget(xValueLabel, 0, 1, 1, 2);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(yValueLabel, 1, 1);
    grid->addWidget(UnitLab, 1, 2);

    // The buttons share grpEditBox as parent, and Qt makes such radio buttons exclude each other.
    // The clicked signal comes from a click, not from setChecked, so code that checks a button
    // must open its field itself.
    auto radio = [this](const char* caption, const char* name) {
        auto* button = new QRadioButton(QLatin1String(caption), grpEditBox);
        button->setObjectName(QLatin1String(name));
        connect(button, &QRadioButton::clicked, this, &TEditDataForm::valueRadioClick);
        return button;
    };
    auto edit = [this](const char* name) {
        auto* line = new QLineEdit(grpEditBox);
        line->setObjectName(QLatin1String(name));
        return line;
    };
    valueRadio = radio(" Change to Value", "valueRadio");
    valueEdit = edit("valueEdit");
    factorRadio = radio(" Multiply by", "factorRadio");
    factorEdit = edit("factorEdit");
    offsetRadio = radio(" Add Offset", "offsetRadio");
    offsetEdit = edit("offsetEdit");
    slopeRadio = radio(" Add Offset Slope", "slopeRadio");
    GroupBox1 = new QGroupBox(grpEditBox);
    auto* slopeGrid = new QGridLayout(GroupBox1);
    startLab = new QLabel(GroupBox1);
    endLab = new QLabel(GroupBox1);
    // Both edits are created under grpEditBox like the others; adding them to slopeGrid moves them
    // under GroupBox1, whose layout it is.
    startEdit = edit("startEdit");
    endEdit = edit("endEdit");
    slopeGrid->addWidget(new QLabel(QStringLiteral("Start:"), GroupBox1), 0, 0);
    slopeGrid->addWidget(startLab, 0, 1);
    slopeGrid->addWidget(startEdit, 0, 2);
    slopeGrid->addWidget(new QLabel(QStringLiteral("End:"), GroupBox1), 1, 0);
    slopeGrid->addWidget(endLab, 1, 1);
    slopeGrid->addWidget(endEdit, 1, 2);
    // The value fields take the room beside the times, as wide as the other fields.
    slopeGrid->setColumnStretch(2, 1);
    for (QLineEdit* field : {startEdit, endEdit})
        field->setMinimumWidth(120);
    tableRadio = radio(" Use conversion table", "tableRadio");
    ConversionBox = new QComboBox(grpEditBox);
    ConversionBox->setObjectName(QStringLiteral("ConversionBox"));
    delRadio = radio(" Delete", "delRadio");
    restoreRadio = radio(" Restore from original values", "restoreRadio");
    // Rows 0 and 1 already hold the timestamp and the current value.
    int row = 2;
    // The order of this list is the order on screen. Delete and restore take no input and so have
    // no field; the pair type spelled out in the first entry serves the brace lists after it.
    for (auto [button, field] : {std::pair<QRadioButton*, QWidget*>{valueRadio, valueEdit},
                                 {factorRadio, factorEdit},
                                 {offsetRadio, offsetEdit},
                                 {slopeRadio, GroupBox1},
                                 {tableRadio, ConversionBox},
                                 {delRadio, nullptr},
                                 {restoreRadio, nullptr}}) {
        grid->addWidget(button, row, 0);
        if (field) {
            grid->addWidget(field, row, 1, 1, 2);
        }
        ++row;
    }

    btnApply = new QPushButton(QStringLiteral("Apply to selected record only"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    // Enter thus triggers the change of one record, not the one for the whole range.
    btnApply->setDefault(true);
    btnApplyAll = new QPushButton(QStringLiteral("Apply to all records within the selected time range "), this);
    btnApplyAll->setObjectName(QStringLiteral("btnApplyAll"));
    RangeLab = new QLabel(this);
    RangeLab->setAlignment(Qt::AlignCenter);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnApply, &QPushButton::clicked, this, &TEditDataForm::btnApplyClick);
    connect(btnApplyAll, &QPushButton::clicked, this, &TEditDataForm::btnApplyAllClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grpEditBox);
    layout->addWidget(btnApply);
    layout->addWidget(btnApplyAll);
    layout->addWidget(RangeLab);
    layout->addWidget(btnCancel);
    // Must stay last, since it fills and switches widgets created throughout the constructor.
    FormCreate();
}

void TEditDataForm::FormCreate() {
    UnitLab->setText(unitText_);
    // Written in the user's locale because ReadNumber reads the edit back as a number typed by the
    // user. Without a value the label and the edit stay empty.
    const QString valueText = value_ ? QLocale().toString(*value_, 'g', 15) : QString();
    yValueLabel->setText(valueText);
    valueEdit->setText(valueText);
    xValueLabel->setText(MarkerTimeText(recordTime_));
    startLab->setText(MarkerTimeText(rangeStart_));
    endLab->setText(MarkerTimeText(rangeEnd_));
    // Built from the two labels, so their texts must be set first.
    RangeLab->setText(startLab->text() + QStringLiteral(" ... ") + endLab->text());
    // The starting numbers change nothing: a factor of 1, an offset of 0 and a slope from 0 to 0.
    factorEdit->setText(QStringLiteral("1"));
    offsetEdit->setText(QStringLiteral("0"));
    startEdit->setText(QStringLiteral("0"));
    endEdit->setText(QStringLiteral("0"));
    // Every input is closed first, so that the code below only has to open the one for the initial
    // choice. The casts give the list a single element type.
    for (QWidget* field : {static_cast<QWidget*>(valueEdit), static_cast<QWidget*>(factorEdit),
                           static_cast<QWidget*>(offsetEdit), static_cast<QWidget*>(startEdit),
                           static_cast<QWidget*>(endEdit), static_cast<QWidget*>(ConversionBox)}) {
        field->setEnabled(false);
    }
    // A time of 0 or less means there is no selected record. Only restoring is left, and with
    // btnApply off it can only be applied to the whole range. The early return also leaves the
    // table list empty, which does no harm as its radio button is disabled.
    if (recordTime_ <= 0) {
        for (QRadioButton* button : {valueRadio, factorRadio, offsetRadio, slopeRadio, tableRadio, delRadio}) {
            button->setEnabled(false);
        }
        restoreRadio->setChecked(true);
        btnApply->setEnabled(false);
        return;
    }
    valueRadio->setChecked(true);
    // setChecked sends no clicked signal, so valueRadioClick does not run and the edit is opened
    // by hand.
    valueEdit->setEnabled(true);
    // The list may be absent as well as empty; in both cases the conversion choice is greyed out.
    const bool tables = conversionTables_ && !conversionTables_->isEmpty();
    tableRadio->setEnabled(tables);
    if (tables) {
        for (const auto& [name, id] : *conversionTables_) {
            // The table's id travels as the item's data, from where Apply fetches it; the name is
            // only for display.
            ConversionBox->addItem(name, id);
        }
        ConversionBox->setCurrentIndex(0);
    }
}

// Sets all the inputs on each click, not just the one chosen, so the field of the previous choice
// closes as well. With delete or restore checked, all of them end up closed.
void TEditDataForm::valueRadioClick() {
    valueEdit->setEnabled(valueRadio->isChecked());
    factorEdit->setEnabled(factorRadio->isChecked());
    offsetEdit->setEnabled(offsetRadio->isChecked());
    startEdit->setEnabled(slopeRadio->isChecked());
    endEdit->setEnabled(slopeRadio->isChecked());
    ConversionBox->setEnabled(tableRadio->isChecked());
}

void TEditDataForm::btnApplyClick() {
    Apply(false);
}

void TEditDataForm::btnApplyAllClick() {
    Apply(true);
}

// On failure the message quotes the text and the focus goes to the edit, so the caller only has to
// return and the dialog stays open for a correction.
bool TEditDataForm::ReadNumber(QLineEdit* edit, double& number) {
    if (!ReadUserNumber(edit->text(), &number)) {
        Prompt().ShowError(this, QStringLiteral("'%1' is not a valid floating point value").arg(edit->text()));
        edit->setFocus();
        return false;
    }
    return true;
}

void TEditDataForm::Apply(bool all) {
    QString question;
    if (delRadio->isChecked()) {
        question = all ? QStringLiteral("Do you really want to delete all records within the selected time range?")
                       : QStringLiteral("Do you really want to delete the selected record?");
    } else {
        question = all ? QStringLiteral(
                             "Do you really want to apply the changes to all records within the selected time range?")
                       : QStringLiteral("Do you really want to apply the changes to the selected record?");
    }
    // Yes goes on, No closes the dialog without a change, and any other answer returns to it with
    // the inputs as they were. The question comes before the numbers are read, so a broken number
    // is reported only after Yes.
    const TUserPrompt::Answer answer = Prompt().ConfirmOrCancel(this, question);
    if (answer == TUserPrompt::kNo) {
        reject();
        return;
    }
    if (answer != TUserPrompt::kYes) {
        return;
    }
    // Setting a value is the default and has no branch of its own below: it holds when none of the
    // other buttons is checked.
    int operation = eoSetValue;
    if (offsetRadio->isChecked()) {
        operation = eoAddOffset;
    } else if (factorRadio->isChecked()) {
        operation = eoMultiply;
    } else if (slopeRadio->isChecked()) {
        operation = eoAddSlope;
    } else if (delRadio->isChecked()) {
        operation = eoDelete;
    } else if (restoreRadio->isChecked()) {
        operation = eoRestore;
    } else if (tableRadio->isChecked()) {
        operation = eoConvertByTable;
    }
    double value = 0, endValue = 0;
    switch (operation) {
        case eoAddSlope:
            // The start offset goes back as the value and the end offset as the end value. The
            // check stops at the first broken edit, so only one message appears.
            if (!ReadNumber(startEdit, value) || !ReadNumber(endEdit, endValue)) {
                return;
            }
            break;
        case eoMultiply:
        case eoAddOffset:
            if (!ReadNumber(operation == eoMultiply ? factorEdit : offsetEdit, value)) {
                return;
            }
            // A constant change has the same number at both ends: a factor of 2 is handed back as
            // 2 and 2.
            endValue = value;
            break;
        case eoConvertByTable:
            // The conversion needs no typed number, so the caller's own numbers are taken over and
            // written back unchanged below; a missing one counts as 0.
            value = value_ ? *value_ : 0;
            endValue = endValue_ ? *endValue_ : 0;
            // The caller may leave this output out. With nothing selected in the list the id is 0.
            if (conversionTableId_) {
                *conversionTableId_ = ConversionBox->currentIndex() >= 0 ? ConversionBox->currentData().toInt() : 0;
            }
            break;
        default:
            // Delete and restore use no number; an empty or broken value edit does not
            // stop them.
            if (operation == eoSetValue && !ReadNumber(valueEdit, value)) {
                return;
            }
            // For delete and restore both numbers are still 0 here, and these zeros replace the
            // caller's values below.
            endValue = value;
            break;
    }
    *applyToAll_ = all;
    *operation_ = operation;
    *value_ = value;
    *endValue_ = endValue;
    // Comes after the outputs are set, because it closes the dialog and the caller may read them
    // at once. Each earlier return leaves them untouched, so after a refusal or a broken number
    // the caller still has its old values.
    accept();
}
