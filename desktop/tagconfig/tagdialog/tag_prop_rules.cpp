// The tag dialog's control rules: which controls are enabled, shown or checked as
// others change.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/locations/location_display_rule.h"
#include "desktop/tagconfig/tagdialog/calc_fun_dlg.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"

// Enables, shows and ticks controls as others change. Most handlers recompute their controls from
// what is ticked now and keep no history, so they can be called directly as well as by a signal.
// They also chain: typeBoxChange runs alarmBoxClick, which ends in AlarmRecentBoxClick, and
// RecentOnlyCBClick ends in MaxAgeCBClick. Those direct calls matter because enabling or disabling
// a control emits no toggled signal. CalcTagBoxClick goes further, as it can open the script
// chooser and fill the script.
void TTagPropDlg::ConnectRules() {
    // activated fires only for a choice by the user, so code that sets the index itself has to
    // call typeBoxChange too; the same holds for parBox below. toggled, in contrast, also fires
    // when code changes a check.
    connect(typeBox, &QComboBox::activated, this, &TTagPropDlg::typeBoxChange);
    ConnectCollectorHandlers();
    ConnectCoordinateEditor();
    for (QCheckBox* box : {LoLoCB, LoCB, HiCB, HiHiCB}) {
        connect(box, &QCheckBox::toggled, this, &TTagPropDlg::alarmBoxClick);
    }
    connect(AlarmRecentBox, &QRadioButton::toggled, this, &TTagPropDlg::AlarmRecentBoxClick);
    connect(AlarmTimeBox, &QCheckBox::toggled, this, &TTagPropDlg::AlarmTimeBoxClick);
    // The list is captured by value so that one handler can serve all three lists and still know
    // which one changed.
    for (QListWidget* list : {DispMapBox, DispRecentBox, DispHisBox}) {
        connect(list, &QListWidget::itemChanged, this, [this, list] { DispMapBoxClickCheck(list); });
    }
    connect(RecentOnlyCB, &QCheckBox::toggled, this, &TTagPropDlg::RecentOnlyCBClick);
    connect(MaxAgeCB, &QCheckBox::toggled, this, &TTagPropDlg::MaxAgeCBClick);
    connect(MaxAgeBox, &QComboBox::currentIndexChanged, this, &TTagPropDlg::MaxAgeBoxChange);
    connect(SkipCB, &QCheckBox::toggled, this, &TTagPropDlg::SkipCBClick);
    connect(ClipCB, &QCheckBox::toggled, this, &TTagPropDlg::ClipCBClick);
    // Moving the choice between two of these buttons fires toggled twice, once for each. That does
    // no harm, since the slot reads the buttons' state and not the signal's argument.
    for (QRadioButton* button : {AggRollingRB, AggLeftRB, AggCenterRB, AggRightRB}) {
        connect(button, &QRadioButton::toggled, this, &TTagPropDlg::AggLeftRBClick);
    }
    connect(CalcRecentBox, &QRadioButton::toggled, this, &TTagPropDlg::CalcRecentBoxClick);
    connect(CalcWindowBox, &QRadioButton::toggled, this, &TTagPropDlg::CalcRecentBoxClick);
    connect(productCB, &QCheckBox::toggled, this, &TTagPropDlg::productCBClick);
    connect(CalcTagBox, &QCheckBox::toggled, this, &TTagPropDlg::CalcTagBoxClick);
    connect(parBox, &QComboBox::activated, this, &TTagPropDlg::parBoxClick);
    connect(ColCnvBtn, &QPushButton::clicked, this, [this] { PageControl->setCurrentWidget(ConvSheet); });
    connect(CalcCnvBtn, &QPushButton::clicked, this, [this] { PageControl->setCurrentWidget(ConvSheet); });

    connect(inputGrid, &QTreeWidget::currentItemChanged, this, &TTagPropDlg::inputGridChange);
    connect(inputGrid, &QTreeWidget::itemDoubleClicked, this, &TTagPropDlg::ChangeInputBtnClick);
    connect(AddInputBtn, &QPushButton::clicked, this, &TTagPropDlg::AddInputBtnClick);
    connect(ChangeInputBtn, &QPushButton::clicked, this, &TTagPropDlg::ChangeInputBtnClick);
    connect(DelInputBtn, &QPushButton::clicked, this, &TTagPropDlg::DelInputBtnClick);
    connect(upBtn, &QPushButton::clicked, this, &TTagPropDlg::upBtnClick);
    connect(downBtn, &QPushButton::clicked, this, &TTagPropDlg::downBtnClick);
    connect(spGrid, &QTreeWidget::currentItemChanged, this, &TTagPropDlg::spGridChange);
    // Column 0 is edited in place by a single click, so a double click opens the change dialog
    // only from the other columns.
    connect(spGrid, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int column) {
        if (column != 0) {
            SpChangeBtnClick();
        }
    });
    connect(spGrid, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0) {
            spGrid->editItem(item, 0);
        }
    });
    // Only an edit of column 0, which holds the setpoint kind, matters here; text changes in the
    // other columns are ignored.
    connect(spGrid, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        if (column == 0) {
            spTypeColPropertiesChange();
        }
    });
    connect(SpAddBtn, &QPushButton::clicked, this, &TTagPropDlg::SpAddBtnClick);
    connect(SpChangeBtn, &QPushButton::clicked, this, &TTagPropDlg::SpChangeBtnClick);
    connect(SpDelBtn, &QPushButton::clicked, this, &TTagPropDlg::SpDelBtnClick);
    connect(SpUpBtn, &QPushButton::clicked, this, &TTagPropDlg::SpUpBtnClick);
    connect(SpDnBtn, &QPushButton::clicked, this, &TTagPropDlg::SpDnBtnClick);
    connect(productBtn, &QPushButton::clicked, this, &TTagPropDlg::productBtnClick);
    connect(parBtn, &QPushButton::clicked, this, &TTagPropDlg::parBtnClick);
    connect(ConversionBtn, &QPushButton::clicked, this, &TTagPropDlg::ConversionBtnClick);
    connect(nameTableBtn, &QPushButton::clicked, this, &TTagPropDlg::nameTableBtnClick);
    inputGrid->installEventFilter(this);
    spGrid->installEventFilter(this);
    // Connecting emits nothing, so the current-row handlers are run once by hand to set the
    // starting state.
    inputGridChange();
    spGridChange();
    // The controls start as the rules say for the checked defaults.
    CalcRecentBoxClick();
    AggLeftRBClick();
}

// Limits, target and hysteresis are enabled for whatever type is chosen; only productBox depends
// on it and needs index 0.
void TTagPropDlg::typeBoxChange() {
    for (QLabel* label : limitLabels) {
        label->setEnabled(true);
    }
    for (QLineEdit* edit : {targetEdit, minEdit, maxEdit, loLoEdit, loEdit, hiEdit, hiHiEdit, hysEdit}) {
        edit->setEnabled(true);
    }
    hysLab->setEnabled(true);
    unit1Lab->setVisible(true);
    productBox->setEnabled(typeBox->currentIndex() == 0);
    alarmBoxClick();
    AlarmTimeBoxClick();
}

// The averaging window depends on whether AlarmAvgBox is enabled, so it is worked out again here
// after that may have changed.
void TTagPropDlg::alarmBoxClick() {
    const bool anyLimit = LoLoCB->isChecked() || LoCB->isChecked() || HiCB->isChecked() || HiHiCB->isChecked();
    AlarmRecentBox->setEnabled(anyLimit);
    AlarmAvgBox->setEnabled(anyLimit);
    AlarmRecentBoxClick();
}

// A disabled AlarmAvgBox stays ticked. Testing isEnabled as well greys the window out while no
// limit is ticked, and the earlier choice returns with the first limit.
void TTagPropDlg::AlarmRecentBoxClick() {
    const bool average = AlarmAvgBox->isEnabled() && AlarmAvgBox->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{AlarmWindowLab, AlarmWindowEdit, AlarmWindowUnitLab}) {
        control->setEnabled(average);
    }
}

void TTagPropDlg::AlarmTimeBoxClick() {
    AlarmTimeEdit->setEnabled(AlarmTimeBox->isChecked());
    AlarmTimeUnitLab->setEnabled(AlarmTimeBox->isChecked());
}

// All states are read before the list is written, so the rule judges the list as the click left
// it.
void TTagPropDlg::DispMapBoxClickCheck(QListWidget* list) {
    QList<bool> states;
    for (int row = 0; row < list->count(); ++row) {
        states << (list->item(row)->checkState() == Qt::Checked);
    }
    SetDisplayChecks(list, LocationDisplayRule::StatesAfterClick(states));
}

void TTagPropDlg::RecentOnlyCBClick() {
    if (RecentOnlyCB->isChecked()) {
        // Checks the last row of the history list, so the list must already hold its rows. The
        // change fires itemChanged and thereby runs DispMapBoxClickCheck for that list.
        DispHisBox->item(DispHisBox->count() - 1)->setCheckState(Qt::Checked);
        MaxAgeCB->setChecked(false);
    }
    MaxAgeCB->setEnabled(!RecentOnlyCB->isChecked());
    // Needed even when MaxAgeCB was already unticked: setChecked then emits nothing, yet its
    // enabled state may have changed.
    MaxAgeCBClick();
}

void TTagPropDlg::MaxAgeCBClick() {
    const bool ageLimit = MaxAgeCB->isChecked() && MaxAgeCB->isEnabled();
    MaxAgeSpin->setEnabled(ageLimit);
    MaxAgeBox->setEnabled(ageLimit);
}

// Lowering the maximum also cuts the value: 100 becomes 23 when index 1 is chosen, and going back
// to another entry does not restore it.
void TTagPropDlg::MaxAgeBoxChange() {
    MaxAgeSpin->setMaximum(MaxAgeBox->currentIndex() == 1 ? 23 : 3650);
}

// SkipCB and ClipCB exclude each other, though both may be off. Unticking the other box runs its
// slot, whose test then fails, so the two slots do not loop.
void TTagPropDlg::SkipCBClick() {
    if (SkipCB->isChecked()) {
        ClipCB->setChecked(false);
    }
}

void TTagPropDlg::ClipCBClick() {
    if (ClipCB->isChecked()) {
        SkipCB->setChecked(false);
    }
}

void TTagPropDlg::AggLeftRBClick() {
    const bool shifted = AggLeftRB->isChecked();
    for (QWidget* control :
         std::initializer_list<QWidget*>{WindowShiftLab, WindowShiftEdit, WindowShiftUnitLab, WindowShiftBox}) {
        control->setEnabled(shifted);
    }
}

void TTagPropDlg::CalcRecentBoxClick() {
    AggBox->setEnabled(CalcWindowBox->isEnabled() && CalcWindowBox->isChecked());
}

void TTagPropDlg::productCBClick() {
    productBtn->setEnabled(productCB->isChecked());
}

void TTagPropDlg::CalcTagBoxClick() {
    PageControl->setTabVisible(PageControl->indexOf(CalcSheet), CalcTagBox->isChecked());
    PageControl->setTabVisible(PageControl->indexOf(DAQSheet), !CalcTagBox->isChecked());
    // A script made up only of blanks counts as none. An existing script is kept, so ticking the
    // box again does not overwrite it.
    if (!CalcTagBox->isChecked() || !ScriptMemo->toPlainText().trimmed().isEmpty()) {
        return;
    }
    // A new calculated tag starts from a ready-made script (the copy unless another is chosen).
    int position = 0;
    // Starting from 0 means a script is loaded even if the chooser leaves the position alone,
    // while LoadScriptBtnClick starts from -1 to notice that case.
    TCalcFunDlg chooser(this, &position);
    DialogRunner().Exec(chooser);
    ScriptMemo->setPlainText(LoadCalculationScript(position));
    // Runs after the load because an imported archive may set the span itself; only a span still
    // at 0 gets the 100.
    if (MedianSpanSpin->value() == 0) {
        MedianSpanSpin->setValue(100);
    }
    PageControl->setCurrentWidget(CalcSheet);
}

// The unit comes from the second data role of the chosen entry; the default role holds the id that
// StoreTagRow saves.
void TTagPropDlg::parBoxClick() {
    unit1Lab->setText(parBox->currentIndex() < 0 ? QString()
                                                 : parBox->currentData(Qt::UserRole + 1).toString());
}
