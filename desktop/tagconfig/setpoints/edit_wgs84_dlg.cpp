/*
 * Lets the user edit one coordinate as masked text plus a hemisphere box, and converts between
 * that and signed decimal degrees with the WGS84 text functions. EditLatLong reads a number from a
 * line edit, RunEditWGS84Dlg runs the dialog on its own copy, and the result returns to the edit
 * only after OK.
 */
#include "desktop/tagconfig/setpoints/edit_wgs84_dlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/check_marks.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/common/edit_numbers.h"
#include "desktop/tagconfig/setpoints/wgs84_text.h"

TEditWGS84Dlg::TEditWGS84Dlg(QWidget* owner, double* value, bool latitude)
    : QDialog(owner), value_(value), latitude_(latitude) {
    setObjectName(QStringLiteral("EditWGS84Dlg"));
    // These flags give a title bar without a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    posEdit = NewNamedEdit(this, "posEdit", 0);
    signBox = new QComboBox(this);
    signBox->setObjectName(QStringLiteral("signBox"));
    OKBtn = NewNamedButton(this, "OKBtn", QStringLiteral("OK"));
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("Cancel"));
    OKBtn->setDefault(true);

    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(posEdit, 1);
    valueRow->addWidget(signBox);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(valueRow);
    layout->addLayout(ClosingButtonRow({OKBtn, CancelBtn}));

    connect(OKBtn, &QPushButton::clicked, this, &TEditWGS84Dlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TEditWGS84Dlg::CancelBtnClick);
    // The texts and the mask are filled in before the size is fixed, so that the size hint takes
    // them into account.
    FormCreate();
    setFixedSize(sizeHint());
}

void TEditWGS84Dlg::FormCreate() {
    setWindowTitle(latitude_ ? QStringLiteral("Latitude") : QStringLiteral("Longitude"));
    signBox->clear();
    // The second entry is the negative hemisphere: OKBtnClick passes index 1 as the sign, so -33.5
    // as a latitude belongs to S.
    signBox->addItems(latitude_ ? QStringList{QStringLiteral("N"), QStringLiteral("S")}
                                : QStringList{QStringLiteral("E"), QStringLiteral("W")});
    // The mask is set before the text, so the text is laid out by the mask of this coordinate
    // kind.
    posEdit->setInputMask(WGS84InputMask(latitude_));
    posEdit->setText(WGS84Text(*value_, latitude_));
    signBox->setCurrentIndex(WGS84SignIndex(*value_));
}

void TEditWGS84Dlg::OKBtnClick() {
    ShowFailedCheck(this, {});
    // The shown text keeps the mask's blank places, so each part stays at its position.
    const TWGS84Reading reading = ReadWGS84Text(posEdit->displayText(), latitude_, signBox->currentIndex() == 1);
    // Only kOk writes through value_ and closes. Text that is not a number brings up the reading's
    // message, while an empty or out-of-range position marks posEdit; in these cases the dialog
    // stays open for another try.
    switch (reading.result) {
    case TWGS84Reading::kOk:
        *value_ = reading.value;
        accept();
        return;
    case TWGS84Reading::kNotANumber:
        Prompt().ShowError(this, reading.error);
        return;
    case TWGS84Reading::kEmpty:
    case TWGS84Reading::kOutOfRange:
        ShowFailedCheck(this, {QString(), QStringLiteral("posEdit")});
        return;
    }
}

void TEditWGS84Dlg::CancelBtnClick() { reject(); }

std::optional<double> RunEditWGS84Dlg(QWidget* owner, double value, bool latitude, std::optional<QPoint> topLeft) {
    // The dialog gets the address of the parameter, so the caller's variable is untouched and the
    // result travels in the return value.
    TEditWGS84Dlg dialog(owner, &value, latitude);
    if (topLeft) {
        dialog.move(*topLeft);
    }
    if (DialogRunner().Exec(dialog) != QDialog::Accepted) {
        return std::nullopt;
    }
    return value;
}

bool EditLatLong(QWidget* owner, QLineEdit* edit, bool latitude) {
    double value = 0;
    // The value is set back to 0 after a failed read, so the editor does not depend on what the
    // read left in it.
    if (edit->text().isEmpty() || !ReadEditNumber(edit->text(), &value)) {
        value = 0;
    }
    const QPoint topLeft = edit->mapToGlobal(QPoint(0, 0)) - QPoint(16, 16);
    const std::optional<double> edited = RunEditWGS84Dlg(owner, value, latitude, topLeft);
    if (!edited) {
        return false;
    }
    edit->setText(EditNumberText(*edited));
    return true;
}
