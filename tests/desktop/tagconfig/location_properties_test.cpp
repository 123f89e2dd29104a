/*
 * Checks the property fields of the location dialog, from the rules for its controls to the rows
 * it writes. LocationPropertiesTest opens the dialog directly, presses OK and reads LOCATIONS
 * back; a refused input leaves the result at Rejected and a style sheet on the control.
 * LocationPropertiesWindowTest starts the main form and runs the menu command, with queued
 * callbacks acting as the user, to see that the navigation tree and the Map page pick up the
 * change. The display-rule test needs neither dialog nor database.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "desktop/map/map_page.h"
#include "desktop/map/page/map_page_text.h"
#include "desktop/tagconfig/locations/location_display_rule.h"
#include "tests/desktop/content_rows.h"
#include "tests/desktop/support/desktop_window_test.h"
#include "tests/desktop/tagconfig/location_test.h"

namespace {

using qorv::testing::LocationDialogTest;

class LocationPropertiesTest : public LocationDialogTest {
protected:
    // The stations cover three cases of the list text: '.' and a null station give the bare name,
    // 'North' is added in brackets.
    void AddDaqUnits() {
        Exec("INSERT INTO DAQUNITS (DAQID, DAQNAME, STATIONNAME) VALUES (5, 'Logger A', '.')");
        Exec("INSERT INTO DAQUNITS (DAQID, DAQNAME, STATIONNAME) VALUES (6, 'Logger B', 'North')");
        Exec("INSERT INTO DAQUNITS (DAQID, DAQNAME) VALUES (7, 'Logger C')");
    }
    // Works because the dialog shows a refused entry by a style sheet and clears it again; a
    // control that had a style sheet of its own would count as marked.
    static bool Marked(QWidget* control) { return !control->styleSheet().isEmpty(); }
};

TEST(LocationDisplayRule, AnybodyChecksTheGroupsAndNobodyKeepsThemCleared) {
    using LocationDisplayRule::StatesAfterClick;
    // Anybody, Visitors, Operators, Supervisors, Administrators, Nobody
    const struct {
        // Anybody wins over Nobody when both are set: it checks the four groups and clears itself
        // and Nobody. Nobody without Anybody clears the groups, and any other mix stays as it was.
        QList<bool> clicked, expected;
    } cases[] = {
        {{true, false, true, false, false, false}, {false, true, true, true, true, false}},
        {{true, true, true, true, true, true}, {false, true, true, true, true, false}},
        {{false, true, true, false, true, true}, {false, false, false, false, false, true}},
        {{false, false, true, false, false, true}, {false, false, false, false, false, true}},
        {{false, true, false, true, false, false}, {false, true, false, true, false, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatesAfterClick(c.clicked), c.expected) << c.clicked.indexOf(true);
    }
    // The four low bits stand for the groups from the second entry on: 0xF05 ends in 0101, so
    // entries 1 and 3 are set and the higher bits are ignored. The other way round, entries 1 and
    // 4 give 1 + 8 = 9, and Anybody and Nobody add nothing.
    EXPECT_EQ(LocationDisplayRule::StatesOf(0xF05), (QList<bool>{false, true, false, true, false, false}));
    EXPECT_EQ(LocationDisplayRule::BitsOf({true, true, false, false, true, true}), 0x09);
}

TEST_P(LocationPropertiesTest, OneCharacterNameIsAcceptedAndOneCharacterCodeRefused) {
    auto dialog = Open(101);
    EXPECT_EQ(dialog->nameEdit->text(), "Plant North");
    EXPECT_EQ(dialog->codeEdit->text(), "L101");
    dialog->nameEdit->setText("P");
    dialog->codeEdit->setText("C");
    dialog->OkBtnClick();
    EXPECT_TRUE(Marked(dialog->codeEdit));
    EXPECT_FALSE(Marked(dialog->nameEdit));
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(Rows("SELECT LOCNAME FROM LOCATIONS WHERE LOCID=101"), QStringList{"Plant North"});

    // The code is still one character long, yet the name alone gets marked: its check comes first,
    // and the mark of the last attempt is removed.
    dialog->nameEdit->clear();
    dialog->OkBtnClick();
    EXPECT_TRUE(Marked(dialog->nameEdit));
    EXPECT_FALSE(Marked(dialog->codeEdit));

    dialog->nameEdit->setText("P");
    dialog->codeEdit->setText("C2");
    dialog->descEdit->setText("North plant");
    dialog->remarkEdit->setPlainText("first\nsecond");
    dialog->OkBtnClick();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(node.text(0), "P");
    // The row is replaced: columns the dialog does not list are empty.
    EXPECT_EQ(
        Rows("SELECT LOCNAME, LOCCODE, LOCDESCRIPTION, PARENTLOCID, DISPLAYRIGHT, REFRESHRATE, MAPMODE, "
             "DAQID, DAQCODE FROM LOCATIONS WHERE LOCID=101"),
        QStringList{"P|C2|North plant|2|15|60|<null>|0|<null>"});
    // Remarks are stored with CR LF after each line, the last included; loading has to undo this
    // or the text would grow with every save.
    EXPECT_EQ(Rows("SELECT LOCREMARKS FROM LOCATIONS WHERE LOCID=101"), QStringList{"first\r\nsecond\r\n"});
    auto reopened = Open(101);
    EXPECT_EQ(reopened->remarkEdit->toPlainText(), "first\nsecond");
}

TEST_P(LocationPropertiesTest, DataSourceIsStoredByItsRules) {
    AddDaqUnits();
    {
        auto dialog = Open(101);
        ASSERT_EQ(dialog->DAQBox->count(), 3);
        EXPECT_EQ(dialog->DAQBox->itemText(0), "Logger A");
        EXPECT_EQ(dialog->DAQBox->itemText(1), "Logger B (North)");
        EXPECT_EQ(dialog->DAQBox->itemText(2), "Logger C");
        EXPECT_FALSE(dialog->DAQCB->isChecked());
        EXPECT_FALSE(dialog->DAQRB->isEnabled());
        EXPECT_TRUE(dialog->CMRB->isHidden());
        dialog->DAQCB->setChecked(true);
        dialog->DAQRB->setChecked(true);
        EXPECT_FALSE(dialog->DAQEdit->isHidden());
        // Blanks count as no code and are refused; around a real code they are trimmed, so '  ST01
        // ' is stored as ST01.
        dialog->DAQEdit->setText("   ");
        dialog->OkBtnClick();
        EXPECT_TRUE(Marked(dialog->DAQEdit));
        dialog->DAQEdit->setText("  ST01 ");
        dialog->OkBtnClick();
        ASSERT_EQ(dialog->result(), QDialog::Accepted);
    }
    EXPECT_EQ(Rows("SELECT DAQID, DAQCODE FROM LOCATIONS WHERE LOCID=101"), QStringList{"0|ST01"});
    {
        // Opened with a station code: the unit choice is offered too.
        auto dialog = Open(101);
        EXPECT_TRUE(dialog->DAQCB->isChecked());
        EXPECT_TRUE(dialog->DAQRB->isChecked());
        EXPECT_FALSE(dialog->CMRB->isHidden());
        EXPECT_TRUE(dialog->DAQBox->isHidden());
        dialog->CMRB->setChecked(true);
        EXPECT_FALSE(dialog->DAQBox->isHidden());
        EXPECT_TRUE(dialog->DAQEdit->isHidden());
        // An index of -1 means no unit is chosen, which OK has to refuse. Index 1 is Logger B,
        // whose DAQID is 6.
        dialog->DAQBox->setCurrentIndex(-1);
        dialog->OkBtnClick();
        EXPECT_TRUE(Marked(dialog->DAQBox));
        dialog->DAQBox->setCurrentIndex(1);
        dialog->OkBtnClick();
        ASSERT_EQ(dialog->result(), QDialog::Accepted);
    }
    // The hidden station-code box still gives its code.
    EXPECT_EQ(Rows("SELECT DAQID, DAQCODE FROM LOCATIONS WHERE LOCID=101"), QStringList{"6|ST01"});
    {
        auto dialog = Open(101);
        // With both a unit and a code in the row, the unit decides which choice is selected.
        EXPECT_TRUE(dialog->CMRB->isChecked());
        EXPECT_EQ(dialog->DAQBox->currentText(), "Logger B (North)");
        dialog->DAQCB->setChecked(false);
        EXPECT_FALSE(dialog->CMRB->isEnabled());
        EXPECT_TRUE(dialog->DAQBox->isHidden());
        dialog->OkBtnClick();
        ASSERT_EQ(dialog->result(), QDialog::Accepted);
    }
    EXPECT_EQ(Rows("SELECT DAQID, DAQCODE FROM LOCATIONS WHERE LOCID=101"), QStringList{"0|<null>"});
}

TEST_P(LocationPropertiesTest, MissingRowIsInsertedAtOpenEvenWhenCancelled) {
    {
        auto dialog = Open(150, "New place");
        EXPECT_EQ(dialog->nameEdit->text(), "New place");
        EXPECT_EQ(dialog->refreshSpin->value(), 60);
        dialog->CancelBtn->click();
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
    }
    // The row stays after Cancel because it was written when the dialog opened. It holds the
    // defaults: an 800 x 600 map and 16777215, which is 0xFFFFFF, white.
    EXPECT_EQ(Rows("SELECT LOCNAME, PARENTLOCID, MAPMODE, DISPLAYRIGHT, MAPRIGHT, MAPBOTTOM, MAPCOLOR FROM "
                   "LOCATIONS "
                   "WHERE LOCID=150"),
              QStringList{"New place|0|1|0|800|600|16777215"});
}

TEST_P(LocationPropertiesTest, DisplayChecksFollowTheRuleAndStoreTheGroups) {
    auto dialog = Open(101);
    const auto states = [&] {
        QString text;
        for (int row = 0; row < dialog->DispBox->count(); ++row) {
            text += dialog->DispBox->item(row)->checkState() == Qt::Checked ? '1' : '0';
        }
        return text;
    };
    EXPECT_EQ(states(), "011110");
    // Setting a check state in code raises the list's change signal, so the rule runs as for a
    // click. While Nobody is checked, a group that is checked is cleared again, which is why
    // Nobody has to go before row 2 can stay.
    dialog->DispBox->item(5)->setCheckState(Qt::Checked);
    EXPECT_EQ(states(), "000001");
    dialog->DispBox->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(states(), "000001");
    dialog->DispBox->item(5)->setCheckState(Qt::Unchecked);
    dialog->DispBox->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(states(), "001000");
    dialog->OkBtnClick();
    // Row 2 is the second group, so it stands for bit 1 and gives 2.
    EXPECT_EQ(Rows("SELECT DISPLAYRIGHT FROM LOCATIONS WHERE LOCID=101"), QStringList{"2"});
    dialog->DispBox->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(states(), "011110");
}

// Notes whether a transaction was open while a message was shown.
class TTransactionWatchingUi : public qorv::testing::TScriptedUi {
public:
    explicit TTransactionWatchingUi(TVardelDatabase* database) : database_(database) {}
    void ShowMessage(QWidget* parent, const QString& text) override {
        // Once true, the flag stays true, so one message inside a transaction is enough to show,
        // whatever follows.
        transactionWhileShown = transactionWhileShown || database_->InTransaction();
        TScriptedUi::ShowMessage(parent, text);
    }
    bool transactionWhileShown = false;

private:
    TVardelDatabase* database_;
};

TEST_P(LocationPropertiesTest, FailedSaveLeavesRowAndPositionsAsTheyWereAndIsRolledBackBeforeItsMessage) {
    // The last position statement (sub-location 102) fails after the row, the chart and
    // the tag were written.
    TADOQuery trigger(db);
    trigger.ParamCheck = false;
    // PostgreSQL needs a function for the trigger to call, while the other branch raises the error
    // in the trigger body. Both fire for LOCID 102 alone, so the writes for location 101 get
    // through and there is something to roll back.
    if (db->Dialect == kDialectPostgreSQL) {
        trigger.SetSQL(
            "CREATE FUNCTION refuse_location_move() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
            "'location move refused'; END $$ LANGUAGE plpgsql");
        trigger.ExecSQL();
        trigger.SetSQL(
            "CREATE TRIGGER refuse_move BEFORE UPDATE ON locations FOR EACH ROW WHEN (NEW.LOCID=102) "
            "EXECUTE FUNCTION refuse_location_move()");
    } else {
        trigger.SetSQL(
            "CREATE TRIGGER refuse_move BEFORE UPDATE ON LOCATIONS WHEN NEW.LOCID=102 BEGIN SELECT "
            "RAISE(ABORT, 'location move refused'); END");
    }
    trigger.ExecSQL();
    auto dialog = Open(101);
    // Without sub-location 102 among the items its update would not run and the save would
    // succeed.
    ASSERT_GE(ItemIndex(*dialog, TMapItem::KindLocation, 102), 0);
    dialog->mapEditor->Model().Item(ItemIndex(*dialog, TMapItem::KindTag, 1001)).X = 300;
    dialog->mapEditor->Model().Item(ItemIndex(*dialog, TMapItem::KindChart, 201)).X = 10;
    dialog->nameEdit->setText("Renamed");
    TTransactionWatchingUi watching(db);
    dialog->OkBtnClick();
    ASSERT_EQ(watching.messages.size(), 1);
    EXPECT_TRUE(watching.messages[0].contains("location move refused")) << watching.messages[0].toStdString();
    // A message waits for the user, and a transaction still open meanwhile would hold its locks.
    EXPECT_FALSE(watching.transactionWhileShown);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(node.text(0), "Plant North");
    EXPECT_EQ(Rows("SELECT LOCNAME, LOCCODE FROM LOCATIONS WHERE LOCID=101"),
              QStringList{"Plant North|L101"});
    // Both were written before the failing statement, so the old values show that the rollback
    // took them back.
    EXPECT_EQ(Rows("SELECT JPGX FROM TAGS WHERE TAGID=1001"), QStringList{"<null>"});
    EXPECT_EQ(Rows("SELECT JPGX FROM CHARTS WHERE CHARTID=201"), QStringList{"420"});
}

QORV_INSTANTIATE_DATABASE_TEST(LocationPropertiesTest);

class LocationPropertiesWindowTest : public qorv::testing::DesktopWindowTest {};

TEST_P(LocationPropertiesWindowTest, PropertiesCommandRunsTheDialogAndTheTreeShowsTheNewName) {
    RegisterTagConfigComponents();
    auto form = Start(fixture.administratorName, fixture.administratorPassword);
    ASSERT_FALSE(form->StartFailed());
    form->NavTree->setCurrentItem(form->hooks.FindLocationNode(102));
    // Starting the form may have run dialogs of its own; the list is to hold those of the command.
    ui.dialogsRun.clear();
    ui.dialogs.push_back([](QDialog& shown) {
        auto& dialog = dynamic_cast<TObjPropDlg&>(shown);
        EXPECT_EQ(dialog.nameEdit->text(), "Pump station");
        dialog.nameEdit->setText("Pump station 2");
        dialog.OkBtnClick();
        return dialog.result();
    });
    form->RunCommand(QStringLiteral("LocPropMenu"));
    EXPECT_EQ(ui.dialogsRun, QStringList{"TObjPropDlg"});
    // Looked up again, since a tree item from before the command may no longer exist if the tree
    // was rebuilt.
    QTreeWidgetItem* node = form->hooks.FindLocationNode(102);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(0), "Pump station 2");
    form->FormDestroy();
}

// What the editor stored is what the Map page shows: the picture as JPEG at its place
// and the chart at its new position.
TEST_P(LocationPropertiesWindowTest, MapPageShowsTheStoredPictureAndPositions) {
    RegisterTagConfigComponents();
    qorv::testing::AddChartRow(db, 201, 101, 201, "Level trend", QByteArray(), 1, 15);
    QTemporaryDir folder;
    const QString gif = folder.filePath("plan.gif");
    {
        // The block closes the file, so its bytes are written out before the editor loads it.
        QFile file(gif);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One white pixel.
        file.write(QByteArray::fromHex(
            "47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b"));
    }
    auto form = Start(fixture.administratorName, fixture.administratorPassword);
    ASSERT_FALSE(form->StartFailed());
    form->SetActivePage(TContentPage::Map);
    form->NavTree->setCurrentItem(form->hooks.FindLocationNode(101));
    ui.fileNames = {gif};
    ui.dialogs.push_back([](QDialog& shown) {
        auto& dialog = dynamic_cast<TObjPropDlg&>(shown);
        dialog.mapEditor->LoadBtnClick();
        dialog.mapEditor->FitBtnClick();
        for (int index = 0; index < dialog.mapEditor->Model().Count(); ++index) {
            TMapItem& item = dialog.mapEditor->Model().Item(index);
            if (item.Kind == TMapItem::KindChart) {
                item.X = 120;
                item.Y = 80;
            }
        }
        dialog.OkBtnClick();
        return dialog.result();
    });
    form->RunCommand(QStringLiteral("LocPropMenu"));
    // An empty queue proves that the callback ran; otherwise the checks below would look at an
    // unedited page.
    ASSERT_TRUE(ui.dialogs.empty());
    const TMapPageModel& page = TMapPage::Of(*form)->Model();
    ASSERT_TRUE(page.picture.has_value());
    // One pixel fitted into 800 x 600 becomes 600 x 600, at (800 - 600) / 2 = 100.
    EXPECT_EQ(QRect(page.picture->x, page.picture->y, page.picture->width, page.picture->height),
              QRect(100, 0, 600, 600));
    ASSERT_EQ(page.charts.size(), 1u);
    EXPECT_EQ(QPoint(page.charts[0].rect.x, page.charts[0].rect.y), QPoint(120, 80));
    form->FormDestroy();
}

QORV_INSTANTIATE_DATABASE_TEST(LocationPropertiesWindowTest);

}  // namespace
