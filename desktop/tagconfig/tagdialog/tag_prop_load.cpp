// The tag dialog's loading (FormCreate) and its remembered start folders.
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
#include <cmath>
#include <exception>

#include "datastore/sql/query.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/tagconfig/common/edit_numbers.h"
#include "desktop/tagconfig/locations/location_display_rule.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace {

// FormCreate and FormDestroy must use the same section and key names, or the folders would not be
// found again.
const QString kTagDialogIniSection = QStringLiteral("SETTINGS");
// Equals 0x100 + 0x40 + 0x20 + 0x10 + 0x08, which is every command bit tested in
// ShowCommandButtons except 0x02, the target command.
constexpr unsigned int kSyncCommandMask = 0x178;
// The limit itself does not count: 1000001 qualifies, 1000000 does not.
constexpr int kSyncDaqCodeAbove = 1000000;

QString TagDialogNumber(const TADOQuery& row, const char* column) {
    return EditNumberText(row.FieldByName(QLatin1String(column))->AsFloat());
}

// An id that is not in the list gives index -1, so the box shows no selection rather than a wrong
// one.
void TagDialogChooseData(QComboBox* box, int id) {
    box->setCurrentIndex(box->findData(id));
}

// Fills a list with its "none" item (id 0) and one item per row (name, id).
void TagDialogFillTables(TVardelDatabase* connection, QComboBox* box, const QString& none, const QString& sql,
                         const char* nameColumn, const char* idColumn) {
    // The lists are filled again after their table dialogs close, so the old items must go first.
    box->clear();
    // Being the first item added to an empty box, it also becomes the current one, so "None" is
    // the choice until a tag is loaded.
    box->addItem(none, 0);
    TADOQuery query(connection);
    query.SetSQL(sql);
    query.Open();
    for (; !query.Eof(); query.Next()) {
        box->addItem(query.FieldByName(QLatin1String(nameColumn))->AsString(),
                     query.FieldByName(QLatin1String(idColumn))->AsInteger());
    }
}

}  // namespace

// Saving from the destructor stores the folders however the dialog was closed.
TTagPropDlg::~TTagPropDlg() {
    FormDestroy();
}

// Prepares the dialog in a fixed order: lists first, then the tag, because LoadTag selects entries
// by looking up ids in the filled lists. A tagId above 0 edits that tag, 0 starts a new one, and a
// negative id clones the tag with the positive number.
void TTagPropDlg::FormCreate() {
    PageControl->setCurrentWidget(BaseSheet);
    CalcControl->setCurrentWidget(InputSheet);
    PageControl->setTabVisible(PageControl->indexOf(CalcSheet), false);
    // Stays off until ReadDaqUnit finds a unit with a positive id.
    daqTagBtn->setEnabled(false);
    try {
        // An error in one of these steps skips the rest of them, but the tag is still loaded after
        // the message.
        FillParameters();
        ReadDaqUnit();
        WindowShiftBox->setCurrentIndex(0);
        // Must follow ReadDaqUnit, which sets the commandMask this reads.
        ShowCommandButtons();
        FillNameTables();
        FillConversions();
    } catch (const std::exception& failure) {
        Prompt().ShowMessage(this, QString::fromUtf8(failure.what()));
    }
    if (tagId != 0) {
        try {
            LoadTag();
        } catch (const std::exception& failure) {
            Prompt().ShowMessage(this, QString::fromUtf8(failure.what()));
        }
    } else {
        // A new tag has no stored display rights, so it starts with the last map entry and the
        // first entry of the two other lists checked.
        DispMapBox->item(DispMapBox->count() - 1)->setCheckState(Qt::Checked);
        DispRecentBox->item(0)->setCheckState(Qt::Checked);
        DispHisBox->item(0)->setCheckState(Qt::Checked);
    }
    const qorv::platform::TIniFile ini(DesktopIniFileName());
    // Without a stored import folder the templates folder below the program is used; the export
    // folder has no such fallback.
    scriptImportFolder = ini.ReadString(kTagDialogIniSection, QStringLiteral("scriptimportpath"),
                                        qorv::platform::ProgramFolder() + QStringLiteral("/templates"));
    scriptExportFolder = ini.ReadString(kTagDialogIniSection, QStringLiteral("scriptexportpath"));
}

// Writes back both folder members as they stand when the dialog is destroyed.
void TTagPropDlg::FormDestroy() {
    qorv::platform::TIniFile ini(DesktopIniFileName());
    ini.WriteString(kTagDialogIniSection, QStringLiteral("scriptimportpath"), scriptImportFolder);
    ini.WriteString(kTagDialogIniSection, QStringLiteral("scriptexportpath"), scriptExportFolder);
}

void TTagPropDlg::FillParameters() {
    parBox->clear();
    TADOQuery query(connection);
    query.SetSQL(QStringLiteral("SELECT * FROM PARAMS ORDER BY PARNAME"));
    query.Open();
    for (; !query.Eof(); query.Next()) {
        parBox->addItem(query.FieldByName(QStringLiteral("PARNAME"))->AsString(),
                        query.FieldByName(QStringLiteral("PARID"))->AsInteger());
        // The parameter id is the item's normal data, so the unit needs a role of its own, one
        // above it.
        parBox->setItemData(parBox->count() - 1, query.FieldByName(QStringLiteral("UNIT"))->AsString(),
                            Qt::UserRole + 1);
    }
    // Adding to an empty box selects the first item, which would give a tag a parameter nobody
    // chose.
    parBox->setCurrentIndex(-1);
}

// The "None" item has id 0, so a stored NAMETABLEID of 0 selects it.
void TTagPropDlg::FillNameTables() {
    TagDialogFillTables(connection, nameTableBox, QStringLiteral("None"),
                        QStringLiteral("SELECT * FROM NameTables ORDER BY NAMETABLENAME"), "NAMETABLENAME",
                        "NAMETABLEID");
}

void TTagPropDlg::FillConversions() {
    TagDialogFillTables(connection, ConversionBox, QStringLiteral("None (1:1)"),
                        QStringLiteral("SELECT * FROM ConversionTables ORDER BY CNVTABLENAME"), "CNVTABLENAME",
                        "CNVTABLEID");
}

// Looks for the location's unit and, if there is none, for a location whose numeric code marks it
// for the synchronize commands. With neither, commandMask keeps its value and the unit button
// stays off.
void TTagPropDlg::ReadDaqUnit() {
    // The unit's driver settings are kept, so no query stays open while the dialog is shown.
    TADOQuery query(connection);
    // Both tables have a DAQID column, so the unit's one is named explicitly to be read without
    // doubt.
    query.SetSQL(QStringLiteral("SELECT DAQUNITS.DAQID as DAQID, * FROM DAQUNITS, LOCATIONS WHERE "
                                "DAQUNITS.DAQID=LOCATIONS.DAQID AND LOCID=") +
                 QString::number(locationId));
    query.Open();
    if (!query.IsEmpty()) {
        daqNameLab->setText(query.FieldByName(QStringLiteral("DAQNAME"))->AsString());
        daqId = query.FieldByName(QStringLiteral("DAQID"))->AsInteger();
        daqTagBtn->setEnabled(daqId > 0);
        commandMask = static_cast<unsigned int>(query.FieldByName(QStringLiteral("CMDFLAGS"))->AsInteger());
        driverName = query.FieldByName(QStringLiteral("DRIVERNAME"))->AsString();
        driverProperties = query.FieldByName(QStringLiteral("DRIVERPROPERTIES"))->AsBytes();
        // A real unit brings its own command flags, so the code check below must not replace them.
        return;
    }
    // The same query object is used for the second statement, so the first result is closed first.
    query.Close();
    query.SetSQL(QStringLiteral("SELECT DAQCODE FROM LOCATIONS WHERE DAQID=0 AND LOCID=") +
                 QString::number(locationId));
    query.Open();
    if (query.IsEmpty()) {
        return;
    }
    bool isNumber = false;
    // A code with other characters leaves isNumber false. Spaces around the number are removed
    // before the test.
    const qlonglong code = query.Fields(0)->AsString().trimmed().toLongLong(&isNumber);
    if (isNumber && code > kSyncDaqCodeAbove) {
        commandMask = kSyncCommandMask;
        // These locations reuse the two menu entries under other names.
        daqEditMenu->setText(QStringLiteral("Synchronize On"));
        daqClearMenu->setText(QStringLiteral("Synchronize Off"));
    }
}

// Enables each command button whose bit is set in the mask, and hides the whole group for a mask
// of 0. With 0x178 the target button is off and the other five are on.
void TTagPropDlg::ShowCommandButtons() {
    cmdGrp->setVisible(commandMask != 0);
    const struct {
        QPushButton* button;
        unsigned int bit;
    } buttons[] = {{TargetCmdBtn, 0x02}, {LoLoCmdBtn, 0x08}, {LoCmdBtn, 0x10},
                   {HiCmdBtn, 0x20},     {HiHiCmdBtn, 0x40}, {HysCmdBtn, 0x100}};
    for (const auto& command : buttons) {
        const bool supported = (commandMask & command.bit) != 0;
        command.button->setEnabled(supported);
        for (QLabel* label : cmdGrp->findChildren<QLabel*>()) {
            // Labels are found through their buddy button, so a label without the right buddy
            // would not follow its button.
            if (label->buddy() == command.button) {
                label->setEnabled(supported);
            }
        }
    }
}

// Copies the states row by row and stops at the shorter of the two lists, so extra states or extra
// rows are left alone. Signals are blocked so that loading does not look like clicking.
void TTagPropDlg::SetDisplayChecks(QListWidget* list, const QList<bool>& states) {
    const QSignalBlocker blocker(list);
    for (int row = 0; row < states.size() && row < list->count(); ++row) {
        list->item(row)->setCheckState(states[row] ? Qt::Checked : Qt::Unchecked);
    }
}

// Copies the tag's row into the widgets, then loads inputs, setpoints and the product link. A
// clone takes the same path with the source's positive id. An error stops the loading where it is
// and is shown by FormCreate.
void TTagPropDlg::LoadTag() {
    const int id = std::abs(tagId);
    TADOQuery row(connection);
    row.SetSQL(QStringLiteral("SELECT * FROM tags WHERE tagID=") + QString::number(id));
    row.Open();
    if (!row.IsEmpty()) {
        // These helpers read from the open row, so they must not be used after row.Close.
        const auto text = [&row](const char* column) { return row.FieldByName(QLatin1String(column))->AsString(); };
        const auto number = [&row](const char* column) { return row.FieldByName(QLatin1String(column))->AsFloat(); };
        const auto integer = [&row](const char* column) {
            return row.FieldByName(QLatin1String(column))->AsInteger();
        };
        // A clone has no id of its own yet, so the source's id is not shown.
        if (tagId > 0) {
            idEdit->setText(QString::number(tagId));
        }
        codeEdit->setText(text("TAGCODE"));
        descEdit->setText(text("TAGDESCRIPTION"));
        remarkEdit->setPlainText(text("TAGREMARKS"));
        daqTagEdit->setText(text("DAQTAG"));
        nameEdit->setText(tagId < 0 ? QStringLiteral("Clone of: ") + text("TAGNAME") : text("TAGNAME"));
        TagDialogChooseData(parBox, integer("PARID"));
        // Runs before the stored decimals are set, so the tag's own value has the last word.
        parBoxClick();
        decSpin->setValue(integer("DECIMALS"));
        TagDialogChooseData(nameTableBox, integer("NAMETABLEID"));
        // One number serves three lists, each starting four bits further. For 0x321 the map list
        // is given 0x321, the recent list 0x32 and the history list 0x3.
        const int rights = integer("DISPLAYRIGHT");
        SetDisplayChecks(DispMapBox, LocationDisplayRule::StatesOf(rights));
        SetDisplayChecks(DispRecentBox, LocationDisplayRule::StatesOf(rights >> 4));
        SetDisplayChecks(DispHisBox, LocationDisplayRule::StatesOf(rights >> 8));
        const int type = integer("TAGTYPE");
        {
            // The signal is held back because the fields that follow are not filled yet;
            // typeBoxChange is called by hand further down. A type outside the list gives no
            // selection.
            const QSignalBlocker blocker(typeBox);
            typeBox->setCurrentIndex(type >= 0 && type < typeBox->count() ? type : -1);
        }
        targetEdit->setText(TagDialogNumber(row, "TARGET"));
        hysEdit->setText(TagDialogNumber(row, "HYS"));
        minEdit->setText(TagDialogNumber(row, "MINRANGE"));
        loLoEdit->setText(TagDialogNumber(row, "LOLOLIM"));
        loEdit->setText(TagDialogNumber(row, "LOLIM"));
        hiEdit->setText(TagDialogNumber(row, "HILIM"));
        hiHiEdit->setText(TagDialogNumber(row, "HIHILIM"));
        maxEdit->setText(TagDialogNumber(row, "MAXRANGE"));
        const int alarmFlags = integer("ALARMFLAGS");
        // The four limits use the same bits here as in the command mask: 0x08, 0x10, 0x20 and
        // 0x40.
        LoLoCB->setChecked(alarmFlags & 0x08);
        LoCB->setChecked(alarmFlags & 0x10);
        HiCB->setChecked(alarmFlags & 0x20);
        HiHiCB->setChecked(alarmFlags & 0x40);
        AlarmTimeBox->setChecked(alarmFlags & 0x01);
        // The sign is dropped for display. A window of 0 selects AlarmRecentBox, any other value
        // AlarmAvgBox.
        const double alarmWindow = std::fabs(number("ALARMWINDOW"));
        (alarmWindow > 0 ? AlarmAvgBox : AlarmRecentBox)->setChecked(true);
        AlarmWindowEdit->setText(TagFieldTexts::DayTimeText(alarmWindow));
        // Keeps the exact stored number, sign included, beside the text shown for it, since the
        // text alone cannot give the sign back.
        loadedAlarmWindow = {number("ALARMWINDOW"), AlarmWindowEdit->text()};
        AlarmTimeEdit->setText(TagFieldTexts::DayTimeText(number("TIMELIM")));
        loadedTimeLimit = {number("TIMELIM"), AlarmTimeEdit->text()};
        modificationFlags = integer("MODIFICATIONFLAGS");
        // A stored factor of 0 is shown as 1, the factor that changes nothing.
        FactorEdit->setText(number("FACTOR") == 0 ? QStringLiteral("1") : TagDialogNumber(row, "FACTOR"));
        ReciprokeBox->setChecked(integer("FACTORMODE") > 0);
        OffsetEdit->setText(TagDialogNumber(row, "OFFSET"));
        TagDialogChooseData(ConversionBox, integer("CNVTABLEID"));
        const int logFlags = integer("LOGFLAGS");
        RecentOnlyCB->setChecked(logFlags & 0x01);
        ClipCB->setChecked(logFlags & 0x02);
        SkipCB->setChecked(logFlags & 0x04);
        const TagFieldTexts::TMaxAgeShown age = TagFieldTexts::MaxAgeShown(number("MAXAGE"));
        MaxAgeCB->setChecked(age.checked);
        MaxAgeBox->setCurrentIndex(age.hours ? 1 : 0);
        // Called before the count is set, so that nothing this handler does to the spin box can
        // replace the loaded count.
        MaxAgeBoxChange();
        if (age.checked) {
            MaxAgeSpin->setValue(age.count);
        }
        // An age that is off keeps nothing: the spin's default is then a count the user
        // may switch on unchanged.
        loadedMaxAge = age.checked ? TKeptValue{number("MAXAGE"), MaxAgeShownText()} : TKeptValue{};
        TargetCmdEdit->setText(text("TARGETCMD"));
        LoLoCmdEdit->setText(text("LOLOLIMCMD"));
        LoCmdEdit->setText(text("LOLIMCMD"));
        HiCmdEdit->setText(text("HILIMCMD"));
        HiHiCmdEdit->setText(text("HIHILIMCMD"));
        HysCmdEdit->setText(text("HYSCMD"));
        // These positions have no field in the dialog and are held in members.
        mapX = number("MAPX");
        mapY = number("MAPY");
        jpgX = integer("JPGX");
        jpgY = integer("JPGY");
        // Makes up for the signal blocked at typeBox.
        typeBoxChange();
        ShowCalculationSettings(integer("CALCMODE"), number("CALCWINDOW"), number("CALCWINDOWSHIFT"));
        // The cast cuts off a fraction, so 2.7 becomes 2.
        MedianSpanSpin->setValue(static_cast<int>(number("MEDIANSPAN")));
        ScriptMemo->setPlainText(QString::fromUtf8(row.FieldByName(QStringLiteral("CALCSCRIPT"))->AsBytes()));
        // The check box has no column of its own here: it is on exactly when the script text is
        // not empty.
        CalcTagBox->setChecked(!ScriptMemo->toPlainText().isEmpty());
        CalcTagBoxClick();
        // Closed before the next loaders open queries of their own on the same connection.
        row.Close();
        LoadInputs(id);
        LoadSetpoints(id);
    }
    LoadProductLink(id);
}

// Shows the stored calculation mode and window. A nonzero mode or window selects CalcWindowBox;
// only mode 0 with window 0 selects CalcRecentBox.
void TTagPropDlg::ShowCalculationSettings(int mode, double window, double shift) {
    (mode != 0 || std::fabs(window) > 0 ? CalcWindowBox : CalcRecentBox)->setChecked(true);
    CalcWindowEdit->setText(TagFieldTexts::DaysAndTimeText(std::fabs(window)));
    // The window is kept with its sign, although the text shows it without.
    loadedCalcWindow = {window, CalcWindowEdit->text()};
    switch (mode) {
        case 1:
            AggLeftRB->setChecked(true);
            WindowShiftEdit->setText(TagFieldTexts::DayTimeText(shift));
            // Only a shift above 0 selects the second entry; zero and negative shifts select the
            // first.
            WindowShiftBox->setCurrentIndex(shift > 0 ? 1 : 0);
            break;
        case 2:
            AggCenterRB->setChecked(true);
            break;
        case 3:
            AggRightRB->setChecked(true);
            break;
        default:
            // Takes mode 4 and every value not listed above, 0 included.
            AggRollingRB->setChecked(true);
    }
    // Checking a radio button from code emits no clicked signal, so the handler is called
    // directly.
    AggLeftRBClick();
}

// Joins count and unit in one text, so a change of either makes it differ from the text kept at
// loading.
QString TTagPropDlg::MaxAgeShownText() const {
    return MaxAgeSpin->text() + QLatin1Char(' ') + MaxAgeBox->currentText();
}

// Reverses the switch in ShowCalculationSettings. The fallback is 4, so a tag loaded with mode 0
// reads back as 4.
int TTagPropDlg::AggregationMode() const {
    return AggLeftRB->isChecked() ? 1 : AggCenterRB->isChecked() ? 2 : AggRightRB->isChecked() ? 3 : 4;
}
