/*
 * Edits one location through a working record: the record is loaded when the dialog is built,
 * spread over the controls of the properties page and the map editor, and collected from both
 * again on OK. The constructor first creates the pages and connects the signals, and fills in the
 * data last. Code that sets check marks or radio buttons therefore blocks their signals, so that
 * the click handlers do not run on half-filled controls. The loaded record and the tree node
 * change only after a successful save.
 */
#include "desktop/tagconfig/locations/obj_prop_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/check_marks.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/common/display_rights.h"
#include "desktop/tagconfig/locations/location_display_rule.h"
#include "desktop/tagconfig/locations/location_map_editor.h"

TObjPropDlg::TObjPropDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidgetItem* locationNode)
    : QDialog(owner), store_(connection), node_(locationNode) {
    setObjectName(QStringLiteral("ObjPropDlg"));
    setWindowTitle(QStringLiteral("Location properties"));
    setMinimumSize(457, 351);
    // Without a node the id is 0; FormCreate then passes an empty name to the store.
    record_.locationId = node_ ? node_->data(0, Qt::UserRole).toInt() : 0;

    pages = new QTabWidget(this);
    pages->addTab(NewPropertiesPage(), QStringLiteral("Properties"));
    mapEditor = new TLocationMapEditor(this, connection);
    pages->addTab(mapEditor, QStringLiteral("Map"));
    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("&OK"));
    OkBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("&Cancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages, 1);
    layout->addLayout(ClosingButtonRow({OkBtn, CancelBtn}));

    connect(OkBtn, &QPushButton::clicked, this, &TObjPropDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // One slot serves the three buttons, because what is shown depends on their combined state and
    // is worked out afresh on each toggle.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{DAQCB, DAQRB, CMRB}) {
        connect(button, &QAbstractButton::toggled, this, &TObjPropDlg::DAQCBClick);
    }
    connect(DispBox, &QListWidget::itemChanged, this, &TObjPropDlg::DispBoxClickCheck);

    mapEditor->TakeMargins(sizeHint());
    resize(sizeHint());
    // Runs last because it fills widgets that must exist by now, including the map editor.
    FormCreate();
}

QWidget* TObjPropDlg::NewPropertiesPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PropertiesPage"));
    nameEdit = NewNamedEdit(page, "nameEdit", 64);
    codeEdit = NewNamedEdit(page, "codeEdit", 32);
    descEdit = NewNamedEdit(page, "descEdit", 254);
    remarkEdit = new QPlainTextEdit(page);
    remarkEdit->setObjectName(QStringLiteral("remarkEdit"));
    refreshSpin = new QSpinBox(page);
    refreshSpin->setObjectName(QStringLiteral("refreshSpin"));
    // The spin box clamps what it is given: a stored rate of 0 shows as 1 and one of 500 as 300,
    // and OK then saves the clamped value.
    refreshSpin->setRange(1, 300);
    refreshSpin->setValue(60);
    auto* refreshRow = new QHBoxLayout;
    refreshRow->addWidget(refreshSpin);
    refreshRow->addWidget(new QLabel(QStringLiteral("Sec."), page));
    refreshRow->addStretch();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Location name"), nameEdit);
    form->addRow(QStringLiteral("Location code"), codeEdit);
    form->addRow(QStringLiteral("Location description"), descEdit);
    form->addRow(QStringLiteral("Remarks"), remarkEdit);
    // The buddy makes "&&" show as one ampersand.
    auto* refreshLabel = new QLabel(QStringLiteral("Refresh rate of Map && Recent values page "), page);
    refreshLabel->setBuddy(refreshSpin);
    form->addRow(refreshLabel, refreshRow);

    auto* display = new QGroupBox(QStringLiteral("Display on Map-page for"), page);
    DispBox = new QListWidget(display);
    DispBox->setObjectName(QStringLiteral("DispBox"));
    // The row order is the caption order. FillProperties and DispStates match states to rows by
    // index alone, so captions and states must keep the same order.
    for (const QString& caption : TDisplayRightsChecks().Captions()) {
        auto* item = new QListWidgetItem(caption, DispBox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    auto* displayLayout = new QVBoxLayout(display);
    displayLayout->addWidget(DispBox);

    auto* source = new QGroupBox(page);
    DAQCB = new QCheckBox(QStringLiteral("This location is linked to a data acquisition source "), source);
    DAQCB->setObjectName(QStringLiteral("DAQCB"));
    DAQRB = new QRadioButton(QStringLiteral("Data source identified by station code"), source);
    DAQRB->setObjectName(QStringLiteral("DAQRB"));
    DAQEdit = NewNamedEdit(source, "DAQEdit", 32);
    CMRB = new QRadioButton(QStringLiteral("Collector Manager compatible data source"), source);
    CMRB->setObjectName(QStringLiteral("CMRB"));
    DAQBox = new QComboBox(source);
    DAQBox->setObjectName(QStringLiteral("DAQBox"));
    auto* sourceLayout = new QGridLayout(source);
    sourceLayout->addWidget(DAQCB, 0, 0, 1, 2);
    sourceLayout->addWidget(DAQRB, 1, 0);
    sourceLayout->addWidget(DAQEdit, 1, 1);
    sourceLayout->addWidget(CMRB, 2, 0);
    sourceLayout->addWidget(DAQBox, 2, 1);

    auto* lower = new QHBoxLayout;
    lower->addWidget(display);
    lower->addWidget(source, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addLayout(lower);
    return page;
}

// Loads the record, then fills the pages in a fixed order: the map data and items come before
// PlaceMapItems, and the unit list comes before the data-source controls. If Load reports false,
// just the name is shown and the other property controls keep the defaults they were built with,
// such as a refresh rate of 60.
void TObjPropDlg::FormCreate() {
    pages->setCurrentIndex(0);
    if (store_.Load(record_, node_ ? node_->text(0) : QString())) {
        FillProperties(record_);
        mapEditor->ReadMap(record_);
    } else {
        nameEdit->setText(record_.name);
    }
    mapEditor->LoadItems(record_.locationId);
    // Has to come before SetDataSourceControls, which asks whether the combo box holds any units.
    FillDaqUnits(record_.daqId);
    SetDataSourceControls(record_);
    mapEditor->PlaceMapItems();
}

void TObjPropDlg::FillProperties(const TLocationRecord& record) {
    nameEdit->setText(record.name);
    codeEdit->setText(record.code);
    descEdit->setText(record.description);
    remarkEdit->setPlainText(record.remarks);
    refreshSpin->setValue(record.refreshRate);
    // Each setCheckState would otherwise emit itemChanged, and DispBoxClickCheck would apply the
    // click rule to a list that is only partly filled.
    const QSignalBlocker blocker(DispBox);
    const QList<bool> states = LocationDisplayRule::StatesOf(record.displayRight);
    for (int row = 0; row < states.size() && row < DispBox->count(); ++row) {
        DispBox->item(row)->setCheckState(states[row] ? Qt::Checked : Qt::Unchecked);
    }
    DAQEdit->setText(record.daqCode);
}

void TObjPropDlg::FillDaqUnits(int daqId) {
    for (const TDaqUnitEntry& unit : store_.DaqUnits()) {
        DAQBox->addItem(unit.text, unit.id);
    }
    // findData gives -1 for an id that is not in the list, which leaves the box without a
    // selection; DataSource then reports -1 as the unit.
    DAQBox->setCurrentIndex(DAQBox->findData(daqId));
}

// Derives the check box and radio buttons from the stored source. A unit id wins over a station
// code: daqId 7 selects CMRB even if a code is present, daqId 0 with code "A1" selects DAQRB, and
// with neither the location counts as not linked. Signals are blocked meanwhile, so DAQCBClick is
// called once at the end, when the three states agree.
void TObjPropDlg::SetDataSourceControls(const TLocationRecord& record) {
    const QSignalBlocker checkBlocker(DAQCB);
    const QSignalBlocker unitBlocker(CMRB);
    const QSignalBlocker codeBlocker(DAQRB);
    const bool linked = record.daqId > 0 || !record.daqCode.isEmpty();
    const bool hasUnits = DAQBox->count() > 0;
    DAQCB->setChecked(linked);
    if (record.daqId > 0) {
        CMRB->setChecked(true);
    } else if (!record.daqCode.isEmpty()) {
        DAQRB->setChecked(true);
    }
    CMRB->setVisible(linked && hasUnits);
    DAQCBClick();
}

// Hides the station code and unit box when they do not apply, but leaves their contents alone, so
// switching the link off and on again brings the earlier entry back.
void TObjPropDlg::DAQCBClick() {
    const bool linked = DAQCB->isChecked();
    DAQRB->setEnabled(linked);
    CMRB->setEnabled(linked);
    DAQBox->setVisible(CMRB->isChecked() && linked && DAQBox->count() > 0);
    DAQEdit->setVisible(DAQRB->isChecked() && linked);
}

QList<bool> TObjPropDlg::DispStates() const {
    QList<bool> states;
    for (int row = 0; row < DispBox->count(); ++row) {
        states << (DispBox->item(row)->checkState() == Qt::Checked);
    }
    return states;
}

// Lets the rule work out the whole list from the states after the click, since one mark may affect
// others. Writing the marks back emits itemChanged again, so without the blocker this method would
// call itself. The rule must not return more states than there are rows.
void TObjPropDlg::DispBoxClickCheck() {
    const QList<bool> states = LocationDisplayRule::StatesAfterClick(DispStates());
    const QSignalBlocker blocker(DispBox);
    for (int row = 0; row < states.size(); ++row) {
        DispBox->item(row)->setCheckState(states[row] ? Qt::Checked : Qt::Unchecked);
    }
}

// Reports the controls as they stand, even when the link is off; Check and the two Stored
// functions receive the linked flag along with the rest. The radio buttons share a parent, so Qt
// lets at most one of them be checked.
TDataSourceEntries TObjPropDlg::DataSource() const {
    TDataSourceEntries source;
    source.linked = DAQCB->isChecked();
    source.byUnit = CMRB->isChecked();
    source.byCode = DAQRB->isChecked();
    source.unitId = DAQBox->currentIndex() >= 0 ? DAQBox->currentData().toInt() : -1;
    source.stationCode = DAQEdit->text();
    return source;
}

void TObjPropDlg::OkBtnClick() {
    const TDataSourceEntries source = DataSource();
    const TFailedCheck failure = TLocationStore::Check(nameEdit->text(), codeEdit->text(), source);
    ShowFailedCheck(this, failure);
    if (failure.Failed()) {
        return;
    }
    // Starts from a copy of the loaded record, so fields without a control here keep their values
    // and a failed save leaves record_ as it was.
    TLocationRecord record = record_;
    record.name = nameEdit->text();
    record.code = codeEdit->text();
    record.description = descEdit->text();
    record.remarks = remarkEdit->toPlainText();
    record.displayRight = LocationDisplayRule::BitsOf(DispStates());
    record.refreshRate = refreshSpin->value();
    record.daqId = TLocationStore::StoredDaqId(source);
    record.daqCode = TLocationStore::StoredDaqCode(source);
    // The map editor adds its part to the same record, so this must happen before Save.
    mapEditor->FillRecord(record);
    QString error;
    // On failure the dialog stays open with the entries untouched, so the user can correct them or
    // try again.
    if (!store_.Save(record, mapEditor->Placements(), &error)) {
        Prompt().ShowMessage(this, error);
        return;
    }
    record_ = record;
    // The tree shows the new name only once it is stored.
    if (node_) {
        node_->setText(0, record.name);
    }
    accept();
}
