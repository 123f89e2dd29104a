/*
 * Edits one report parameter in a small form and writes it back only when OK is accepted. The
 * constructor shows the parameter's fields, converting type and value with the functions of
 * report_parameter_entry.h. The name as typed decides whether "..." is available and whether it
 * opens the tag or the location picker, whose choice becomes the value text. OkBtnClick checks
 * name and value first and then stores all four fields together.
 */
#include "desktop/chartsreports/dialogs/rep_parm_prop_dlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "datastore/common/report_parameter.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/chartsreports/dialogs/report_parameter_entry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/check_marks.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/pickers/location_selector_dlg.h"
#include "desktop/tagconfig/pickers/tag_selector_dlg.h"

namespace {

constexpr int kParameterNameLength = 32;
constexpr int kParameterValueLength = 64;
constexpr int kParameterDescriptionLength = 254;

}  // namespace

TRepParmPropDlg::TRepParmPropDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree,
                                 int locationId, TReportParameter* parameter, bool nameLocked)
    : QDialog(owner),
      connection_(connection),
      locationTree_(locationTree),
      locationId_(locationId),
      parameter_(parameter) {
    setWindowTitle(QStringLiteral("Parameter properties"));
    nameEdit = NewNamedEdit(this, "nameEdit", kParameterNameLength);
    // A letter, then up to 31 letters or digits.
    nameEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z][A-Za-z0-9]{0,31}")), nameEdit));
    typeBox = new QComboBox(this);
    typeBox->setObjectName(QStringLiteral("typeBox"));
    // The position in this list is the type index given to TypeCodeOfIndex and
    // StoredParameterValue, so the order must match kParameterTypeCodes. The pickers also rely on
    // String being index 0.
    typeBox->addItems({QStringLiteral("String"), QStringLiteral("Integer"), QStringLiteral("Floating-point"),
                       QStringLiteral("Substitute-text")});
    valueEdit = NewNamedEdit(this, "valueEdit", kParameterValueLength);
    TagBtn = NewNamedButton(this, "TagBtn", QStringLiteral("..."));
    TagBtn->setMaximumWidth(32);
    descEdit = NewNamedEdit(this, "descEdit", kParameterDescriptionLength);
    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("&OK"));
    OkBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("&Cancel"));

    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(valueEdit, 1);
    valueRow->addWidget(TagBtn);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Parameter name"), nameEdit);
    form->addRow(QStringLiteral("Type"), typeBox);
    form->addRow(QStringLiteral("Value"), valueRow);
    form->addRow(QStringLiteral("Parameter description"), descEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(ClosingButtonRow({OkBtn, CancelBtn}));
    resize(420, 200);

    connect(nameEdit, &QLineEdit::textChanged, this, &TRepParmPropDlg::nameEditChange);
    connect(TagBtn, &QPushButton::clicked, this, &TRepParmPropDlg::TagBtnClick);
    connect(OkBtn, &QPushButton::clicked, this, &TRepParmPropDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // The fields are loaded after the signals are connected, so setting a name already updates
    // "..." through nameEditChange.
    nameEdit->setEnabled(!nameLocked);
    nameEdit->setText(parameter_->Name);
    descEdit->setText(parameter_->Description);
    // A type code that is not in the list shows as String, and OK then stores it as String.
    typeBox->setCurrentIndex(TypeIndexOfCode(parameter_->Type));
    valueEdit->setText(ShownParameterValue(parameter_->Type, parameter_->Value));
    // Setting an empty name on an empty edit emits no textChanged, so a new parameter would
    // otherwise leave "..." enabled.
    nameEditChange();
}

// Runs on every change of the name, so "..." follows the typing: "MyTa" leaves it off, and "MyTag"
// turns it on.
void TRepParmPropDlg::nameEditChange() {
    TagBtn->setEnabled(PickOfParameterName(nameEdit->text()) != TParameterPick::kNone);
}

void TRepParmPropDlg::TagBtnClick() {
    switch (PickOfParameterName(nameEdit->text())) {
        case TParameterPick::kTag:
            PickTag();
            break;
        case TParameterPick::kLocation:
            PickLocation();
            break;
        case TParameterPick::kNone:
            break;
    }
}

// Expects a statement with an :id parameter and takes the first column of the first row. *code is
// written only when a row is found, so a caller can leave its field alone on false.
bool TRepParmPropDlg::ReadCode(const QString& sql, int id, QString* code) const {
    TADOQuery* query = nullptr;
    bool found = false;
    try {
        query = NewQuery(connection_, true);
        query->SetSQL(sql);
        SetQueryParam(query->Parameters, QStringLiteral("id"), id, false, 0);
        query->Open();
        if (!query->Eof()) {
            *code = query->Fields(0)->AsString();
            found = true;
        }
    } catch (const std::exception&) {
        // The value stays as it was.
    }
    FreeQuery(connection_, query);
    return found;
}

void TRepParmPropDlg::PickTag() {
    int tagId = 0;
    // The picker gets the address of locationId_, so a location changed there is where the next
    // pick starts.
    TTagSelectorDlg picker(this, connection_, &locationId_, &tagId, QString(), locationTree_, nullptr, false, false);
    // The id starts at 0, so an accepted picker that set no tag changes nothing.
    if (DialogRunner().Exec(picker) != QDialog::Accepted || tagId <= 0) {
        return;
    }
    QString code;
    // Index 0 is String, which takes the tag's code; the other types, Substitute-text included,
    // take the id. Picking tag 57 for an Integer parameter puts "57" in the edit.
    if (typeBox->currentIndex() > 0) {
        valueEdit->setText(QString::number(tagId));
    } else if (ReadCode(QStringLiteral("SELECT TAGCODE FROM TAGS WHERE TAGID=:id"), tagId, &code)) {
        valueEdit->setText(code);
    }
}

void TRepParmPropDlg::PickLocation() {
    // Works on locationId_ itself, so the chosen location is also the starting point of a later
    // tag pick.
    TLocationSelectorDlg picker(this, connection_, &locationId_, locationTree_);
    if (DialogRunner().Exec(picker) != QDialog::Accepted) {
        return;
    }
    QString code;
    // The same rule as in PickTag: a String parameter gets LOCCODE, the other types the number.
    if (typeBox->currentIndex() > 0) {
        valueEdit->setText(QString::number(locationId_));
    } else if (ReadCode(QStringLiteral("SELECT LOCCODE FROM LOCATIONS WHERE LOCID=:id"), locationId_, &code)) {
        valueEdit->setText(code);
    }
}

void TRepParmPropDlg::OkBtnClick() {
    ShowFailedCheck(this, {});
    const QString name = nameEdit->text().trimmed();
    // The validator does not stop a click on OK with an empty edit, so the empty name is caught
    // here.
    if (name.isEmpty()) {
        ShowFailedCheck(this, {QString(), QStringLiteral("nameEdit")});
        return;
    }
    // Converted into a local first: a refused value returns with *parameter_ unchanged and the
    // dialog still open.
    QString value;
    if (!StoredParameterValue(typeBox->currentIndex(), valueEdit->text(), &value)) {
        ShowFailedCheck(this, {QString(), QStringLiteral("valueEdit")});
        return;
    }
    // From here nothing can be refused. Type and value are stored together because the value text
    // was formed for this type.
    parameter_->Type = TypeCodeOfIndex(typeBox->currentIndex());
    parameter_->Name = name;
    parameter_->Value = value;
    parameter_->Description = descEdit->text().trimmed();
    accept();
}
