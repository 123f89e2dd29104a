/*
 * Shows a tag's setpoint values in display units, checks them against each other and stores the
 * ones that changed. FormCreate loads the tag and remembers each text as shown; OkBtnClick has
 * CheckedValues read and order the numbers, converts them back to stored units and passes them to
 * StoreSetpoints with a flag per value. The arrays share the index TSetpointValue, which ties
 * together edits, labels, loaded texts and columns. Whether the hysteresis edit is visible decides
 * if that value takes part at all.
 */
#include "desktop/tagconfig/setpoints/setpoint_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "datastore/common/utilities.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/check_marks.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/common/edit_numbers.h"
#include "desktop/tagconfig/setpoints/edit_wgs84_dlg.h"
#include "desktop/tagconfig/setpoints/edit_click.h"

namespace {

constexpr int kSetpointAngleTag = 6;
constexpr int kSetpointLatitudeTag = 7;
constexpr int kSetpointLongitudeTag = 8;
constexpr double kSetpointAngleLimit = 720;

bool ReadSetpointNumber(const QLineEdit* edit, double* value) { return ReadEditNumber(edit->text(), value); }

}  // namespace

TSetpointDlg::TSetpointDlg(QWidget* owner, TVardelDatabase* connection, int tagId)
    : QDialog(owner), connection_(connection), tagId_(tagId) {
    setObjectName(QStringLiteral("SetpointDlg"));
    setWindowTitle(QStringLiteral("Setpoints"));
    codeEdit = NewNamedEdit(this, "codeEdit", 32767);
    nameEdit = NewNamedEdit(this, "nameEdit", 32767);
    codeEdit->setEnabled(false);
    nameEdit->setEnabled(false);
    UnitLab = new QLabel(this);
    UnitLab->setTextFormat(Qt::PlainText);  // the tag's unit from the database
    UnitLab->setObjectName(QStringLiteral("UnitLab"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Tag"), this), 0, 0);
    grid->addWidget(codeEdit, 0, 1);
    grid->addWidget(nameEdit, 0, 2, 1, 2);
    // The table's order is the order on screen, from the high limits down to the low ones. Edits
    // and labels are filed by TSetpointValue, so rows can be moved here without touching the
    // checks or the storing.
    const struct {
        TSetpointValue value;
        const char* edit;
        const char* label;
        const char* caption;
    } rows[] = {
        {svTarget, "targetEdit", "targetLab", "Target value (setpoint)"},
        {svHiHi, "hiHiEdit", "hiHiLab", "High-high limit"},
        {svHi, "hiEdit", "hiLab", "High limit"},
        {svLo, "loEdit", "loLab", "Low limit"},
        {svLoLo, "loLoEdit", "loLoLab", "Low-Low limit"},
        {svMaxRange, "maxEdit", "maxLab", "Maximum range"},
        {svMinRange, "minEdit", "minLab", "Minimum range"},
        {svHys, "hysEdit", "hysLab", "Hysteresis"},
    };
    std::array<QLineEdit*, svCount> edits{};
    int row = 1;
    for (const auto& r : rows) {
        auto* label = new QLabel(QString::fromLatin1(r.caption), this);
        label->setObjectName(QString::fromLatin1(r.label));
        edits[r.value] = NewNamedEdit(this, r.edit, 32767);
        valueLabels[r.value] = label;
        grid->addWidget(label, row, 0);
        grid->addWidget(edits[r.value], row, 1);
        ++row;
    }
    grid->addWidget(UnitLab, 1, 2);
    targetEdit = edits[svTarget];
    loLoEdit = edits[svLoLo];
    loEdit = edits[svLo];
    hiEdit = edits[svHi];
    hiHiEdit = edits[svHiHi];
    minEdit = edits[svMinRange];
    maxEdit = edits[svMaxRange];
    hysEdit = edits[svHys];
    targetLab = valueLabels[svTarget];
    hysLab = valueLabels[svHys];
    // Hidden until FormCreate finds that the tag uses a hysteresis; the checks and the storing go
    // by this visibility.
    hysLab->hide();
    hysEdit->hide();

    NoteLab = new QLabel(QStringLiteral("Values marked with a * will be synchronized to the DAQ unit"), this);
    NoteLab->setObjectName(QStringLiteral("NoteLab"));
    NoteLab->hide();
    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("&OK"));
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("&Cancel"));
    OkBtn->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(NoteLab);
    layout->addLayout(ClosingButtonRow({OkBtn, CancelBtn}));
    // The layout keeps the dialog at its size hint, so it adapts when FormCreate shows the note or
    // the hysteresis row.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(OkBtn, &QPushButton::clicked, this, &TSetpointDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TSetpointDlg::CancelBtnClick);
    FormCreate();
}

// Each value needs its edit here: an index left out would stay null, and FormCreate writes through
// every entry.
std::array<QLineEdit*, svCount> TSetpointDlg::ValueEdits() const {
    std::array<QLineEdit*, svCount> edits{};
    edits[svMinRange] = minEdit;
    edits[svLoLo] = loLoEdit;
    edits[svLo] = loEdit;
    edits[svTarget] = targetEdit;
    edits[svHi] = hiEdit;
    edits[svHiHi] = hiHiEdit;
    edits[svHys] = hysEdit;
    edits[svMaxRange] = maxEdit;
    return edits;
}

void TSetpointDlg::FormCreate() {
    tag_ = LoadSetpointTag(connection_, tagId_);
    if (!tag_.found) {
        return;
    }
    codeEdit->setText(tag_.code);
    nameEdit->setText(tag_.name);
    UnitLab->setText(tag_.unit);
    const std::array<QLineEdit*, svCount> edits = ValueEdits();
    for (int value = 0; value < svCount; ++value) {
        // The text is kept exactly as shown, because OkBtnClick compares texts to tell whether the
        // user changed a value.
        loadedTexts_[value] = EditNumberText(tag_.Shown(tag_.values[value]));
        edits[value]->setText(loadedTexts_[value]);
    }
    if (tag_.commandMask != 0) {
        NoteLab->show();
        for (int value = 0; value < svCount; ++value) {
            // A value whose flag is in the tag's command mask gets the star that the note
            // explains, as in "High limit*".
            if (kSetpointColumns[value].flag & tag_.commandMask) {
                valueLabels[value]->setText(valueLabels[value]->text() + QLatin1Char('*'));
            }
        }
    }
    // Either an alarm flag or a device command for the hysteresis is enough to show it.
    const bool hysShown = tag_.alarmFlags > 0 || (tag_.commandMask & kSetpointColumns[svHys].flag);
    hysLab->setVisible(hysShown);
    hysEdit->setVisible(hysShown);
    if (tag_.tagType == kSetpointLatitudeTag || tag_.tagType == kSetpointLongitudeTag) {
        // The hysteresis edit is not in this list, so it is typed as a plain number. The handler
        // returns true even when the editor was cancelled, so the edit never gets the release of a
        // left click.
        CallOnEditClick(this, {targetEdit, minEdit, loLoEdit, loEdit, hiEdit, hiHiEdit, maxEdit},
                        [this](QLineEdit* edit) {
                            EditLatLong(edit);
                            return true;
                        });
    }
}

bool TSetpointDlg::ReadLimit(QLineEdit* edit, double& value, double lowest, double highest) const {
    if (!ReadSetpointNumber(edit, &value)) {
        value = 0;
        return false;
    }
    // A number outside the range stays in value although the result is false; only text that is no
    // number leaves 0.
    return value >= lowest && value <= highest;
}

bool TSetpointDlg::CheckOrder(QLineEdit* edit, QLineEdit* other) const {
    double value = 0;
    if (!ReadSetpointNumber(edit, &value)) {
        return false;
    }
    double otherValue = 0;
    // Equal numbers pass, so a minimum of 0 with a maximum of 0 is accepted here.
    return !other || (ReadSetpointNumber(other, &otherValue) && otherValue <= value);
}

// The leading :: is needed, because inside the class the plain name finds this member instead of
// the free function.
void TSetpointDlg::EditLatLong(QLineEdit* edit) { ::EditLatLong(this, edit, tag_.tagType == kSetpointLatitudeTag); }

// The order matters, since each accepted value becomes a bound of a later one. With a range of 0
// to 100 and limits 10, 20, 80 and 90, low must lie in 10 to 100, high in 20 to 100 and the target
// in 20 to 80, so a target of 15 marks targetEdit. The first failure ends the check.
bool TSetpointDlg::CheckedValues(std::array<double, svCount>& values) {
    auto fail = [this](QLineEdit* edit) {
        ShowFailedCheck(this, {QString(), edit->objectName()});
        return false;
    };
    if (!CheckOrder(minEdit, nullptr)) {
        return fail(minEdit);
    }
    if (!CheckOrder(maxEdit, minEdit)) {
        return fail(maxEdit);
    }
    // These are references into the array, so the reads below fill it and the angle wrapping
    // further down changes the returned values. CheckOrder has already accepted both texts as
    // numbers.
    double& minimum = values[svMinRange];
    double& maximum = values[svMaxRange];
    ReadSetpointNumber(minEdit, &minimum);
    ReadSetpointNumber(maxEdit, &maximum);
    if (!ReadLimit(loLoEdit, values[svLoLo], minimum, maximum)) {
        return fail(loLoEdit);
    }
    if (!ReadLimit(loEdit, values[svLo], values[svLoLo], maximum)) {
        return fail(loEdit);
    }
    if (!ReadLimit(hiEdit, values[svHi], values[svLo], maximum)) {
        return fail(hiEdit);
    }
    if (!ReadLimit(hiHiEdit, values[svHiHi], values[svHi], maximum)) {
        return fail(hiHiEdit);
    }
    if (!ReadLimit(targetEdit, values[svTarget], values[svLo], values[svHi])) {
        return fail(targetEdit);
    }
    // isVisibleTo ignores whether the dialog itself is on screen, so the answer depends only on
    // what FormCreate chose. A shown hysteresis must be above 0: an empty edit counts as 0 and
    // fails like a negative number.
    if (hysEdit->isVisibleTo(this)) {
        values[svHys] = 0;
        if (!hysEdit->text().isEmpty() && !ReadSetpointNumber(hysEdit, &values[svHys])) {
            return fail(hysEdit);
        }
        if (!(values[svHys] > 0)) {
            return fail(hysEdit);
        }
    }
    // The maximum is wrapped first, because the other values are then placed relative to it.
    // Wrapping can shift values against each other, so the order of the limits is tested again,
    // and a broken one marks the maximum's edit.
    if (tag_.tagType == kSetpointAngleTag) {
        maximum = WrapAngle(maximum, kSetpointAngleLimit);
        for (TSetpointValue value : {svMinRange, svLoLo, svLo, svTarget, svHi, svHiHi}) {
            values[value] = WrapAngleNear(values[value], maximum);
        }
        if (!(maximum >= values[svHiHi] && values[svHiHi] >= values[svHi] && values[svHi] >= values[svLo] &&
              values[svLo] >= values[svLoLo] && values[svLoLo] >= minimum)) {
            return fail(maxEdit);
        }
    }
    return true;
}

void TSetpointDlg::OkBtnClick() {
    ShowFailedCheck(this, {});
    std::array<double, svCount> shown{};
    if (!CheckedValues(shown)) {
        return;
    }
    const std::array<QLineEdit*, svCount> edits = ValueEdits();
    std::array<double, svCount> stored{};
    std::array<bool, svCount> changed{};
    for (int value = 0; value < svCount; ++value) {
        // A hidden hysteresis keeps its changed flag false.
        if (value == svHys && !hysEdit->isVisibleTo(this)) {
            continue;
        }
        // A value read back from an untouched text may differ in its last digits from
        // the stored one (a factor like 1.8): only a new text, or a value the angle
        // wrapping moved, counts as a change.
        double fromText = 0;
        ReadSetpointNumber(edits[value], &fromText);
        // The second test catches wrapping: if an untouched 350 came back from the check as -10,
        // the text is the same but the value still has to be stored.
        changed[value] = edits[value]->text() != loadedTexts_[value] || fromText != shown[value];
        // Converts back from the display unit, the reverse of Shown in FormCreate.
        stored[value] = tag_.Stored(shown[value]);
    }
    const QString failure = StoreSetpoints(connection_, tagId_, stored, changed);
    if (!failure.isEmpty()) {
        // The callers take OK for saved: after a failure the dialog stays open.
        Prompt().ShowError(this, failure);
        return;
    }
    accept();
}

void TSetpointDlg::CancelBtnClick() { reject(); }
