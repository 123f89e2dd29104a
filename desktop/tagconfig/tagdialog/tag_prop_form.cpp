// The tag dialog's pages and controls.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/common/display_rights.h"
#include "desktop/tagconfig/tagdialog/setpoint_kinds.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"

namespace {

// Returns the pointer it was given with its type unchanged, so a control can be created, named and
// assigned to its member in one expression. The name is read as Latin-1, so it should stay plain
// ASCII.
template <typename T>
T* TagDialogNamed(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A 0 in the mask permits a digit without requiring one, so an untouched edit reads as its bare
// separators, "::" for 00:00:00. The mask does not limit the numbers either: 99:99:99 can be
// typed, so code that reads the text has to check for both.
QLineEdit* TagDialogMaskedEdit(QWidget* parent, const char* name, const QString& mask) {
    auto* edit = NewNamedEdit(parent, name, 32);
    edit->setInputMask(mask);
    return edit;
}

// Builds one checkable row per caption of TDisplayRightsChecks. The three lists of the additional
// page all come from here, so a given row stands for the same caption in each of them.
QListWidget* TagDialogDisplayList(QWidget* parent, const char* name) {
    auto* list = TagDialogNamed(new QListWidget(parent), name);
    for (const QString& caption : TDisplayRightsChecks().Captions()) {
        auto* item = new QListWidgetItem(caption, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The explicit state is what makes the check box appear: Qt draws none for an item that
        // has only the checkable flag.
        item->setCheckState(Qt::Unchecked);
    }
    return list;
}

// Flat table for the input tags and the setpoint links. Sorting stays off because the order of the
// rows is the user's to set: both pages put up and down buttons beside their grid.
QTreeWidget* TagDialogGrid(QWidget* parent, const char* name, const QStringList& captions) {
    auto* grid = TagDialogNamed(new QTreeWidget(parent), name);
    grid->setRootIsDecorated(false);
    grid->setHeaderLabels(captions);
    grid->setSortingEnabled(false);
    return grid;
}

// setLayout makes the group the parent of the widgets in the layout, so the page they were created
// with is only their first parent. The caller still has to add the group to the page's own layout.
QGroupBox* TagDialogGroup(QWidget* parent, const QString& caption, QLayout* content) {
    auto* group = new QGroupBox(caption, parent);
    group->setLayout(content);
    return group;
}

}  // namespace

// The id is read from *tagIdOut once, and a null pointer counts as 0, a new tag. The pick
// locations for inputs and setpoints both start at the dialog's location but are separate
// variables, so changing one leaves the other alone.
TTagPropDlg::TTagPropDlg(QWidget* owner, TVardelDatabase* connection_, QTreeWidget* locationTree_, int* tagIdOut_,
                         int locationId_, double periodStart_, double periodEnd_)
    : QDialog(owner),
      connection(connection_),
      locationTree(locationTree_),
      tagIdOut(tagIdOut_),
      tagId(tagIdOut_ ? *tagIdOut_ : 0),
      locationId(locationId_),
      periodStart(periodStart_),
      periodEnd(periodEnd_),
      inputPickLocationId(locationId_),
      setpointPickLocationId(locationId_) {
    setObjectName(QStringLiteral("TagPropDlg"));
    setWindowTitle(QStringLiteral("Tag properties"));
    setSizeGripEnabled(true);
    setMinimumSize(545, 337);

    // The page builders return widgets without a parent; addTab hands each to PageControl, which
    // then owns it. A sheet member is set only when its builder has returned, so a builder cannot
    // use its own sheet pointer.
    PageControl = TagDialogNamed(new QTabWidget(this), "PageControl");
    PageControl->addTab(BaseSheet = NewBasePage(), QStringLiteral("Base properties"));
    PageControl->addTab(AdditionalSheet = NewAdditionalPage(), QStringLiteral("Additional properties"));
    PageControl->addTab(DAQSheet = NewDaqPage(), QStringLiteral("Collector properties"));
    PageControl->addTab(CalcSheet = NewCalcPage(), QStringLiteral("Calculation properties"));
    PageControl->addTab(ConvSheet = NewConvPage(), QStringLiteral("Logging + Conversion properties"));
    BaseSheet->setObjectName(QStringLiteral("BaseSheet"));
    AdditionalSheet->setObjectName(QStringLiteral("AdditionalSheet"));
    DAQSheet->setObjectName(QStringLiteral("DAQSheet"));
    CalcSheet->setObjectName(QStringLiteral("CalcSheet"));
    ConvSheet->setObjectName(QStringLiteral("ConvSheet"));

    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("&OK"));
    OkBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("&Cancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl, 1);
    layout->addLayout(ClosingButtonRow({OkBtn, CancelBtn}));
    connect(OkBtn, &QPushButton::clicked, this, &TTagPropDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TTagPropDlg::CancelBtnClick);

    // The controls of a page are null pointers until its builder has run, so anything that touches
    // them belongs after the five addTab calls.
    ConnectRules();
    // At least 640 x 480, more where the controls need it: a hint of 700 x 400 gives 700 x 480.
    // The hint is taken before FormCreate, so it reflects the controls as the builders left them.
    resize(sizeHint().expandedTo(QSize(640, 480)));
    FormCreate();
}

// Creates the base page's controls and stores them in their members. No type is selected and the
// value edits start disabled, so a new tag needs a type before its limits can be entered.
QWidget* TTagPropDlg::NewBasePage() {
    auto* page = new QWidget;
    codeEdit = NewNamedEdit(page, "codeEdit", 32);
    idEdit = NewNamedEdit(page, "idEdit", 32);
    idEdit->setEnabled(false);
    nameEdit = NewNamedEdit(page, "nameEdit", 32);
    descEdit = NewNamedEdit(page, "descEdit", 254);
    parBox = TagDialogNamed(new QComboBox(page), "parBox");
    parBtn = NewNamedButton(page, "parBtn", QStringLiteral("..."));
    unit1Lab = TagDialogNamed(new QLabel(page), "unit1Lab");
    // By default QLabel guesses whether a text is rich text, so a unit with markup in it would be
    // rendered instead of shown as written.
    unit1Lab->setTextFormat(Qt::PlainText);  // the parameter's unit from the database
    typeBox = TagDialogNamed(new QComboBox(page), "typeBox");
    // The type is read as the position in this list: ConnectCoordinateEditor compares
    // currentIndex() with 7 and 8, the last two entries. An entry inserted above them would shift
    // both, so the order must stay as it is.
    typeBox->addItems({QStringLiteral("Sample"), QStringLiteral("Level"), QStringLiteral("Quantity"),
                       QStringLiteral("Counter"), QStringLiteral("Pulse"), QStringLiteral("State/Step"),
                       QStringLiteral("Angle (\u00B0)"), QStringLiteral("Latitude"), QStringLiteral("Longitude")});
    // Adding items to an empty combo box selects the first one; without this reset a new tag would
    // start as "Sample" with no choice made.
    typeBox->setCurrentIndex(-1);
    decSpin = TagDialogNamed(new QSpinBox(page), "decSpin");
    decSpin->setRange(0, 6);
    decSpin->setValue(2);
    targetEdit = NewNamedEdit(page, "targetEdit", 32);
    minEdit = NewNamedEdit(page, "minEdit", 32);
    minEdit->setText(QStringLiteral("0"));
    maxEdit = NewNamedEdit(page, "maxEdit", 32);
    maxEdit->setText(QStringLiteral("100"));
    loLoEdit = NewNamedEdit(page, "loLoEdit", 32);
    loEdit = NewNamedEdit(page, "loEdit", 32);
    hiEdit = NewNamedEdit(page, "hiEdit", 32);
    hiHiEdit = NewNamedEdit(page, "hiHiEdit", 32);
    remarkEdit = TagDialogNamed(new QPlainTextEdit(page), "remarkEdit");

    auto* parRow = new QHBoxLayout;
    parRow->addWidget(parBox, 1);
    parRow->addWidget(parBtn);
    parRow->addWidget(unit1Lab);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Tag code"), codeEdit);
    form->addRow(QStringLiteral("Tag ID"), idEdit);
    form->addRow(QStringLiteral("Tag name"), nameEdit);
    form->addRow(QStringLiteral("Tag description"), descEdit);
    form->addRow(QStringLiteral("Parameter/Unit"), parRow);
    form->addRow(QStringLiteral("Type"), typeBox);
    form->addRow(QStringLiteral("Decimals"), decSpin);
    auto* limits = new QGridLayout;
    // The table copies the edit pointers, so it has to stand after the edits are created; an
    // earlier copy would hold nulls. Its order decides the places in the grid and the order of
    // limitLabels.
    const struct {
        const char* caption;
        QLineEdit* edit;
    } limitRows[] = {{"Target value (setpoint)", targetEdit}, {"Minimum range", minEdit}, {"Maximum range", maxEdit},
                     {"Low-Low limit", loLoEdit},             {"Low limit", loEdit},      {"High limit", hiEdit},
                     {"High-high limit", hiHiEdit}};
    int row = 0;
    for (const auto& limit : limitRows) {
        auto* label = new QLabel(QString::fromUtf8(limit.caption), page);
        label->setBuddy(limit.edit);
        // Enabled once the tag has a type.
        label->setEnabled(false);
        limit.edit->setEnabled(false);
        // The labels have no members of their own; this list, in table order, lets them be reached
        // later and enabled together with their edits.
        limitLabels << label;
        limits->addWidget(label, row / 2, (row % 2) * 2);
        limits->addWidget(limit.edit, row / 2, (row % 2) * 2 + 1);
        ++row;
    }
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addLayout(limits);
    layout->addWidget(new QLabel(QStringLiteral("Remarks"), page));
    layout->addWidget(remarkEdit, 1);
    return page;
}

// Creates the controls for display rights, alarms, name table and product link. Hysteresis and the
// product controls start disabled, while this method leaves the two alarm time edits enabled
// whatever their boxes say.
QWidget* TTagPropDlg::NewAdditionalPage() {
    auto* page = new QWidget;
    CalcTagBox = TagDialogNamed(
        new QCheckBox(QStringLiteral("This tag is a calculated tag, using other tags as input"), page), "CalcTagBox");
    DispMapBox = TagDialogDisplayList(page, "DispMapBox");
    DispRecentBox = TagDialogDisplayList(page, "DispRecentBox");
    DispHisBox = TagDialogDisplayList(page, "DispHisBox");
    auto* display = new QHBoxLayout;
    display->addWidget(TagDialogGroup(page, QStringLiteral("Display on Map-page for"),
                                      new QVBoxLayout));
    // itemAt counts in the order of the addWidget calls: 0 is Map, 1 is Recent, 2 is History. A
    // group inserted before them would shift these numbers and put the lists into the wrong boxes.
    display->itemAt(0)->widget()->layout()->addWidget(DispMapBox);
    display->addWidget(TagDialogGroup(page, QStringLiteral("Display on Recent-page for"), new QVBoxLayout));
    display->itemAt(1)->widget()->layout()->addWidget(DispRecentBox);
    display->addWidget(TagDialogGroup(page, QStringLiteral("Display on History-page for"), new QVBoxLayout));
    display->itemAt(2)->widget()->layout()->addWidget(DispHisBox);

    LoLoCB = TagDialogNamed(new QCheckBox(QStringLiteral("Low-Low "), page), "LoLoCB");
    LoCB = TagDialogNamed(new QCheckBox(QStringLiteral("Low limit"), page), "LoCB");
    // Each caption names the limit of its box's flag (HiCB 0x20, HiHiCB 0x40), which the
    // alarm scanner and the web pages read so.
    HiCB = TagDialogNamed(new QCheckBox(QStringLiteral("High limit"), page), "HiCB");
    HiHiCB = TagDialogNamed(new QCheckBox(QStringLiteral("High-High"), page), "HiHiCB");
    hysEdit = NewNamedEdit(page, "hysEdit", 32);
    hysLab = new QLabel(QStringLiteral("Hysteresis"), page);
    // The four limit boxes start unchecked, and the hysteresis edit and its label start disabled
    // with them.
    hysEdit->setEnabled(false);
    hysLab->setEnabled(false);
    AlarmRecentBox = TagDialogNamed(
        new QRadioButton(QStringLiteral("Alarm if the most recent value is out of range."), page), "AlarmRecentBox");
    // Radio buttons with the same parent exclude each other. These two begin under the page and
    // move into the alarm group together, so they remain one pair.
    AlarmRecentBox->setChecked(true);
    AlarmAvgBox = TagDialogNamed(
        new QRadioButton(QStringLiteral("Alarm if the most recent average value is out of range."), page),
        "AlarmAvgBox");
    AlarmWindowLab = new QLabel(QStringLiteral("Calculate average over time period:"), page);
    AlarmWindowEdit = TagDialogMaskedEdit(page, "AlarmWindowEdit", QStringLiteral("00:00:00"));
    AlarmWindowUnitLab = new QLabel(QStringLiteral("(hh:mm:ss)"), page);
    AlarmTimeBox = TagDialogNamed(new QCheckBox(QStringLiteral("Alarm if no value is recorded within:"), page),
                                  "AlarmTimeBox");
    AlarmTimeEdit = TagDialogMaskedEdit(page, "AlarmTimeEdit", QStringLiteral("00:00:00"));
    AlarmTimeUnitLab = new QLabel(QStringLiteral("(hh:mm:ss)"), page);
    auto* alarms = new QGridLayout;
    alarms->addWidget(LoLoCB, 0, 0);
    alarms->addWidget(LoCB, 0, 1);
    alarms->addWidget(HiCB, 0, 2);
    alarms->addWidget(HiHiCB, 0, 3);
    alarms->addWidget(hysLab, 0, 4);
    alarms->addWidget(hysEdit, 0, 5);
    alarms->addWidget(AlarmRecentBox, 1, 0, 1, 6);
    alarms->addWidget(AlarmAvgBox, 2, 0, 1, 6);
    alarms->addWidget(AlarmWindowLab, 3, 0, 1, 3);
    alarms->addWidget(AlarmWindowEdit, 3, 3);
    alarms->addWidget(AlarmWindowUnitLab, 3, 4);
    alarms->addWidget(AlarmTimeBox, 4, 0, 1, 3);
    alarms->addWidget(AlarmTimeEdit, 4, 3);
    alarms->addWidget(AlarmTimeUnitLab, 4, 4);
    auto* alarmGroup = TagDialogGroup(page, QStringLiteral(" Alarm Options "), alarms);
    // A control without a tool tip of its own passes the request to its parent, so this text also
    // appears over the controls inside the group.
    alarmGroup->setToolTip(QStringLiteral(
        "The Alarm Scanner (if installed and running) will check if values are within limits and if a tag is "
        "recorded in time. If not, an alarm message is passed to the Messenger for further dispatching."));

    nameTableBox = TagDialogNamed(new QComboBox(page), "nameTableBox");
    nameTableBtn = NewNamedButton(page, "nameTableBtn", QStringLiteral("..."));
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(nameTableBox, 1);
    nameRow->addWidget(nameTableBtn);
    auto* nameGroup = TagDialogGroup(
        page, QStringLiteral(" Name Table (used to display values as text, e.g. 0=Closed and 1=Opened) "), nameRow);

    productCB = TagDialogNamed(
        new QCheckBox(QStringLiteral("This Tag is a product density tag and is linked to "), page), "productCB");
    productEdit = NewNamedEdit(page, "productEdit", 254);
    productEdit->setPlaceholderText(QStringLiteral("Product Tag"));
    // The edit and the button are disabled on their own as well as through productBox below.
    // Enabling the group alone therefore frees only the check box; the other two stay off until
    // they are enabled themselves.
    productEdit->setEnabled(false);
    productBtn = NewNamedButton(page, "productBtn", QStringLiteral("..."));
    productBtn->setEnabled(false);
    auto* productRow = new QHBoxLayout;
    productRow->addWidget(productCB);
    productRow->addWidget(productEdit, 1);
    productRow->addWidget(productBtn);
    productBox = TagDialogNamed(TagDialogGroup(page, QString(), productRow), "productBox");
    productBox->setEnabled(false);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(CalcTagBox);
    layout->addLayout(display);
    layout->addWidget(alarmGroup);
    layout->addWidget(nameGroup);
    layout->addWidget(productBox);
    layout->addStretch();
    return page;
}

QWidget* TTagPropDlg::NewDaqPage() {
    auto* page = new QWidget;
    daqNameLab = TagDialogNamed(new QLabel(page), "daqNameLab");
    daqNameLab->setTextFormat(Qt::PlainText);  // the unit's name from the database
    daqTagEdit = NewNamedEdit(page, "daqTagEdit", 254);
    daqTagBtn = NewNamedButton(page, "daqTagBtn", QStringLiteral("..."));
    auto* tagRow = new QHBoxLayout;
    tagRow->addWidget(daqTagEdit, 1);
    tagRow->addWidget(daqTagBtn);

    auto* commands = new QGridLayout;
    // The table holds the addresses of the member pointers, not their values, because the controls
    // do not exist yet: the loop creates them and stores them in the members through these
    // addresses.
    const struct {
        const char *caption, *editName, *buttonName;
        QLineEdit** edit;
        QPushButton** button;
    } commandRows[] = {
        {"Set Target value (setpoint)", "TargetCmdEdit", "TargetCmdBtn", &TargetCmdEdit, &TargetCmdBtn},
        {"Set Hysteresis", "HysCmdEdit", "HysCmdBtn", &HysCmdEdit, &HysCmdBtn},
        {"Set Low-Low limit", "LoLoCmdEdit", "LoLoCmdBtn", &LoLoCmdEdit, &LoLoCmdBtn},
        {"Set Low limit", "LoCmdEdit", "LoCmdBtn", &LoCmdEdit, &LoCmdBtn},
        {"Set High limit", "HiCmdEdit", "HiCmdBtn", &HiCmdEdit, &HiCmdBtn},
        {"Set High-High limit", "HiHiCmdEdit", "HiHiCmdBtn", &HiHiCmdEdit, &HiHiCmdBtn},
    };
    int row = 0;
    for (const auto& command : commandRows) {
        auto* label = new QLabel(QString::fromUtf8(command.caption), page);
        *command.edit = NewNamedEdit(page, command.editName, 254);
        (*command.edit)->setEnabled(false);
        *command.button = NewNamedButton(page, command.buttonName, QStringLiteral("..."));
        (*command.button)->setEnabled(false);
        // The label has no member; the buddy link lets code match it to the button of its row, for
        // instance to enable both together.
        label->setBuddy(*command.button);
        // Label, edit and button of a row are each disabled, in addition to the group being hidden
        // below, so showing the group does not by itself make a command editable.
        label->setEnabled(false);
        commands->addWidget(label, row, 0);
        commands->addWidget(*command.edit, row, 1);
        commands->addWidget(*command.button, row, 2);
        ++row;
    }
    cmdGrp = TagDialogNamed(
        TagDialogGroup(page, QStringLiteral(" Collector commands (Synchronize setpoint changes with DAQ unit)  "),
                       commands),
        "cmdGrp");
    // Hidden explicitly, so the group stays away when its page is shown, until setVisible(true) is
    // called on it.
    cmdGrp->setVisible(false);
    daqMenu = new QMenu(page);
    daqEditMenu = daqMenu->addAction(QStringLiteral("&Edit"));
    daqEditMenu->setObjectName(QStringLiteral("daqEditMenu"));
    daqClearMenu = daqMenu->addAction(QStringLiteral("&Clear"));
    daqClearMenu->setObjectName(QStringLiteral("daqClearMenu"));
    ColCnvBtn = NewNamedButton(page, "ColCnvBtn", QStringLiteral("Show conversion properties"));

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(daqNameLab);
    layout->addWidget(
        new QLabel(QStringLiteral("Collector tag properties (used by a collector to address this tag)"), page));
    layout->addLayout(tagRow);
    layout->addWidget(cmdGrp);
    layout->addStretch();
    layout->addWidget(ColCnvBtn, 0, Qt::AlignLeft);
    return page;
}

// Builds two inner tabs. InputSheet and ScriptSheet are created without a parent and belong to
// CalcControl only once addTab has taken them near the end; until then they just collect their own
// controls.
QWidget* TTagPropDlg::NewCalcPage() {
    auto* page = new QWidget;
    CalcControl = TagDialogNamed(new QTabWidget(page), "CalcControl");
    InputSheet = TagDialogNamed(new QWidget, "InputSheet");
    inputGrid = TagDialogGrid(InputSheet, "inputGrid",
                              {QStringLiteral("Input Tag ID"), QStringLiteral("Code"), QStringLiteral("Name"),
                               QStringLiteral("Unit"), QStringLiteral("Location")});
    AddInputBtn = NewNamedButton(InputSheet, "AddInputBtn", QStringLiteral("Add"));
    ChangeInputBtn = NewNamedButton(InputSheet, "ChangeInputBtn", QStringLiteral("Change"));
    DelInputBtn = NewNamedButton(InputSheet, "DelInputBtn", QStringLiteral("Delete"));
    upBtn = NewNamedButton(InputSheet, "upBtn", QStringLiteral("\u25B2"));
    downBtn = NewNamedButton(InputSheet, "downBtn", QStringLiteral("\u25BC"));
    auto* inputButtons = new QVBoxLayout;
    for (QPushButton* button : {AddInputBtn, ChangeInputBtn, DelInputBtn, upBtn, downBtn}) {
        inputButtons->addWidget(button);
    }
    inputButtons->addStretch();
    auto* inputRow = new QHBoxLayout;
    inputRow->addWidget(inputGrid, 1);
    inputRow->addLayout(inputButtons);

    CalcRecentBox = TagDialogNamed(
        new QRadioButton(QStringLiteral("Calculation based on the most recent instantaneous input values"),
                         InputSheet),
        "CalcRecentBox");
    CalcRecentBox->setChecked(true);
    CalcWindowBox = TagDialogNamed(
        new QRadioButton(QStringLiteral("Calculation based on the most recent aggregated input values"), InputSheet),
        "CalcWindowBox");
    // The aggregation buttons are made inside their group: radio buttons of one parent
    // exclude each other, and checking the rolling mode must leave the basis alone.
    AggBox = TagDialogNamed(new QGroupBox(QStringLiteral(" Aggregation options "), InputSheet), "AggBox");
    // Days come before the hyphen: a day and a half is entered as 01-12:00:00. Two digits leave
    // room for at most 99 in the days field.
    CalcWindowEdit = TagDialogMaskedEdit(AggBox, "CalcWindowEdit", QStringLiteral("00-00:00:00"));
    AggRollingRB = TagDialogNamed(
        new QRadioButton(QStringLiteral("Multiple aggregated values per period (e.g. a rolling average)"), AggBox),
        "AggRollingRB");
    AggRollingRB->setChecked(true);
    AggLeftRB = TagDialogNamed(
        new QRadioButton(QStringLiteral("One aggregated value per period (e.g. a period average)"), AggBox),
        "AggLeftRB");
    AggCenterRB = TagDialogNamed(
        new QRadioButton(QStringLiteral("One aggregated value per period, centered in time window"), AggBox),
        "AggCenterRB");
    AggRightRB = TagDialogNamed(
        new QRadioButton(QStringLiteral("One aggregated value per period, right aligned in time window"), AggBox),
        "AggRightRB");
    MedianSpanSpin = TagDialogNamed(new QSpinBox(InputSheet), "MedianSpanSpin");
    MedianSpanSpin->setRange(0, 100);
    MedianSpanSpin->setValue(100);
    MedianSpanSpin->setSuffix(QStringLiteral(" %"));
    WindowShiftLab = new QLabel(QStringLiteral("Shift calculation window"), InputSheet);
    WindowShiftEdit = TagDialogMaskedEdit(InputSheet, "WindowShiftEdit", QStringLiteral("00:00:00"));
    WindowShiftUnitLab = new QLabel(QStringLiteral("(hh:mm:ss)"), InputSheet);
    // The shift edit's mask has no place for a sign, so the direction is chosen here. "Back" has
    // index 0 and is selected from the start, being the first item added to an empty box.
    WindowShiftBox = TagDialogNamed(new QComboBox(InputSheet), "WindowShiftBox");
    WindowShiftBox->addItems({QStringLiteral("Back"), QStringLiteral("Forward")});
    auto* agg = new QGridLayout;
    agg->addWidget(CalcWindowEdit, 0, 0);
    agg->addWidget(new QLabel(QStringLiteral(" dd- hh:mm:ss"), InputSheet), 0, 1);
    agg->addWidget(new QLabel(QStringLiteral("Median span"), InputSheet), 0, 2);
    agg->addWidget(MedianSpanSpin, 0, 3);
    agg->addWidget(AggRollingRB, 1, 0, 1, 4);
    agg->addWidget(AggLeftRB, 2, 0, 1, 4);
    agg->addWidget(AggCenterRB, 3, 0, 1, 4);
    agg->addWidget(AggRightRB, 4, 0, 1, 4);
    agg->addWidget(WindowShiftLab, 5, 0);
    agg->addWidget(WindowShiftEdit, 5, 1);
    agg->addWidget(WindowShiftUnitLab, 5, 2);
    agg->addWidget(WindowShiftBox, 5, 3);
    // Moves the controls of the grid into the group, including those created with InputSheet as
    // parent. They therefore follow its enabled state, median span and window shift included.
    AggBox->setLayout(agg);
    // Matches CalcRecentBox being checked: a calculation on instantaneous values has no use for
    // aggregation options.
    AggBox->setEnabled(false);
    CalcCnvBtn = NewNamedButton(InputSheet, "CalcCnvBtn", QStringLiteral("Show conversion properties"));
    auto* inputLayout = new QVBoxLayout(InputSheet);
    inputLayout->addLayout(inputRow, 1);
    inputLayout->addWidget(CalcRecentBox);
    inputLayout->addWidget(CalcWindowBox);
    inputLayout->addWidget(AggBox);
    inputLayout->addWidget(CalcCnvBtn, 0, Qt::AlignLeft);

    ScriptSheet = TagDialogNamed(new QWidget, "ScriptSheet");
    ScriptMemo = TagDialogNamed(new QPlainTextEdit(ScriptSheet), "ScriptMemo");
    ArrayMemo = TagDialogNamed(new QPlainTextEdit(ScriptSheet), "ArrayMemo");
    ArrayMemo->setReadOnly(true);
    resultEdit = TagDialogNamed(new QLineEdit(ScriptSheet), "resultEdit");
    resultEdit->setReadOnly(true);
    ScriptBtn = NewNamedButton(ScriptSheet, "ScriptBtn", QStringLiteral("Test"));
    connect(ScriptBtn, &QPushButton::clicked, this, &TTagPropDlg::ScriptBtnClick);
    LoadScriptBtn = NewNamedButton(ScriptSheet, "LoadScriptBtn", QStringLiteral("Load script ..."));
    connect(LoadScriptBtn, &QPushButton::clicked, this, &TTagPropDlg::LoadScriptBtnClick);
    ExportScriptBtn = NewNamedButton(ScriptSheet, "ExportScriptBtn", QStringLiteral("Export script ..."));
    connect(ExportScriptBtn, &QPushButton::clicked, this, &TTagPropDlg::ExportScriptBtnClick);
    // Connected before the tabs are added, and the first addTab changes the current tab from none
    // to 0. CalcControlChange therefore runs once during construction, when CalcSheet and the
    // conversion page's controls are still null, and must not rely on them in that call.
    connect(CalcControl, &QTabWidget::currentChanged, this, &TTagPropDlg::CalcControlChange);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(LoadScriptBtn);
    testRow->addWidget(ExportScriptBtn);
    testRow->addWidget(ScriptBtn);
    testRow->addWidget(resultEdit, 1);
    auto* scriptLayout = new QVBoxLayout(ScriptSheet);
    scriptLayout->addWidget(ScriptMemo, 3);
    scriptLayout->addWidget(ArrayMemo, 1);
    scriptLayout->addLayout(testRow);
    CalcControl->addTab(InputSheet, QStringLiteral("Input Tags"));
    CalcControl->addTab(ScriptSheet, QStringLiteral("Calculation Script"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(CalcControl);
    return page;
}

QWidget* TTagPropDlg::NewConvPage() {
    auto* page = new QWidget;
    FactorEdit = NewNamedEdit(page, "FactorEdit", 32);
    // Factor 1 and offset 0 leave the device value unchanged. With factor 0.1 and offset -40, a
    // device value of 650 becomes 650 * 0.1 - 40 = 25 before any conversion table.
    FactorEdit->setText(QStringLiteral("1"));
    OffsetEdit = NewNamedEdit(page, "OffsetEdit", 32);
    OffsetEdit->setText(QStringLiteral("0"));
    ConversionBox = TagDialogNamed(new QComboBox(page), "ConversionBox");
    ConversionBtn = NewNamedButton(page, "ConversionBtn", QStringLiteral("..."));
    // By the formula in the caption the device value is inverted first: 4 with factor 100 and
    // offset 5 gives 0.25 * 100 + 5 = 30.
    ReciprokeBox = TagDialogNamed(
        new QCheckBox(QStringLiteral("Reciproke:  Eng. unit = conversionTable ((1/dev. unit) * factor + offset) "),
                      page),
        "ReciprokeBox");
    auto* conversion = new QGridLayout;
    conversion->addWidget(
        new QLabel(QStringLiteral("Eng. unit = ConversionTable (dev. unit * factor + offset) or "), page), 0, 0, 1, 4);
    conversion->addWidget(
        new QLabel(QStringLiteral("Eng. unit = ConversionFunction (dev. unit,  factor, offset) "), page), 1, 0, 1, 4);
    conversion->addWidget(new QLabel(QStringLiteral("Factor"), page), 2, 0);
    conversion->addWidget(FactorEdit, 2, 1);
    conversion->addWidget(new QLabel(QStringLiteral("Offset"), page), 2, 2);
    conversion->addWidget(OffsetEdit, 2, 3);
    conversion->addWidget(new QLabel(QStringLiteral("ConversionTable() or Function()"), page), 3, 0);
    conversion->addWidget(ConversionBox, 3, 1, 1, 2);
    conversion->addWidget(ConversionBtn, 3, 3);
    conversion->addWidget(ReciprokeBox, 4, 0, 1, 4);

    RecentOnlyCB = TagDialogNamed(
        new QCheckBox(
            QStringLiteral("Update the recent value of the tag only, don't log measurement data to history."), page),
        "RecentOnlyCB");
    // Clip and skip answer the same case differently: with a range of 0 to 100, clipping turns 120
    // into 100, while skipping drops it. Check boxes do not exclude each other in Qt, so a rule
    // between the two has to come from their click handlers.
    ClipCB = TagDialogNamed(new QCheckBox(QStringLiteral("Clip value to minimum or maximum when out of range"), page),
                            "ClipCB");
    SkipCB = TagDialogNamed(new QCheckBox(QStringLiteral("Skip value when outside minimum or maximum range"), page),
                            "SkipCB");
    MaxAgeCB = TagDialogNamed(new QCheckBox(QStringLiteral("Automatic delete measurement data older then "), page),
                              "MaxAgeCB");
    MaxAgeSpin = TagDialogNamed(new QSpinBox(page), "MaxAgeSpin");
    // The range has to come first: a new spin box ends at 99 and would cut 365 down to that.
    MaxAgeSpin->setRange(1, 3650);
    MaxAgeSpin->setValue(365);
    MaxAgeSpin->setEnabled(false);
    MaxAgeBox = TagDialogNamed(new QComboBox(page), "MaxAgeBox");
    // The unit is kept apart from the number, index 0 for days and 1 for hours, so MaxAgeSpin
    // cannot be read alone: 48 is two days with one unit and 48 days with the other.
    MaxAgeBox->addItems({QStringLiteral("Day(s)"), QStringLiteral("Hour(s)")});
    MaxAgeBox->setEnabled(false);
    auto* ageRow = new QHBoxLayout;
    ageRow->addWidget(MaxAgeCB);
    ageRow->addWidget(MaxAgeSpin);
    ageRow->addWidget(MaxAgeBox);
    ageRow->addStretch();

    spGrid = TagDialogGrid(page, "spGrid",
                           {QStringLiteral("Assign to"), QStringLiteral("Tag ID"), QStringLiteral("Code"),
                            QStringLiteral("Name"), QStringLiteral("Unit"), QStringLiteral("Location")});
    // The delegate is bound to a column number, not to a caption, so "Assign to" must stay the
    // first caption above. The other columns keep the standard delegate.
    spGrid->setItemDelegateForColumn(0, NewSetpointKindDelegate(spGrid));
    // Only "Assign to" is edited, in place, when clicked.
    spGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SpAddBtn = NewNamedButton(page, "SpAddBtn", QStringLiteral("Add"));
    SpChangeBtn = NewNamedButton(page, "SpChangeBtn", QStringLiteral("Change"));
    SpDelBtn = NewNamedButton(page, "SpDelBtn", QStringLiteral("Delete"));
    SpUpBtn = NewNamedButton(page, "SpUpBtn", QStringLiteral("\u25B2"));
    SpDnBtn = NewNamedButton(page, "SpDnBtn", QStringLiteral("\u25BC"));
    auto* spButtons = new QVBoxLayout;
    for (QPushButton* button : {SpAddBtn, SpChangeBtn, SpDelBtn, SpUpBtn, SpDnBtn}) {
        spButtons->addWidget(button);
    }
    spButtons->addStretch();
    auto* spRow = new QHBoxLayout;
    spRow->addWidget(spGrid, 1);
    spRow->addLayout(spButtons);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(TagDialogGroup(page, QStringLiteral(" Conversion from device units to engineering units "),
                                     conversion));
    layout->addWidget(RecentOnlyCB);
    layout->addWidget(ClipCB);
    layout->addWidget(SkipCB);
    layout->addLayout(ageRow);
    // With stretch 1 only this group grows with the dialog, which gives the extra height to the
    // list of links.
    layout->addWidget(TagDialogGroup(
        page, QStringLiteral(" Use the collected/calculated value as target or limit for other tags "), spRow), 1);
    return page;
}
