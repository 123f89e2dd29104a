/*
 * Works the lists of conversion tables and name tables through the dialog type they share: select
 * a row, then delete, clone, pick or edit it, and compare the database with the grid. Rows carry
 * their table id as user data, and the helpers find them by it. The pointer given to the
 * constructor decides the use: with one the list picks a table and writes its id back, with null
 * it manages tables. Whether Delete is offered is worked out on a click, so tests change the data
 * first and click again.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "desktop/tagconfig/tables/cnv_table_prop_dlg.h"
#include "desktop/tagconfig/tables/name_table_prop_dlg.h"
#include "desktop/tagconfig/tables/tables_dlg.h"
#include "tests/desktop/support/desktop_window_test.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"

namespace {

using qorv::testing::TagConfigTest;

class TableListsTest : public TagConfigTest {
protected:
    // The lookup goes by id because the rows are sorted by name and move when a table is renamed.
    // Null means that the table is not in the list, which the delete test relies on.
    static QTreeWidgetItem* RowOf(TTablesDlg& dialog, int tableId) {
        for (int row = 0; row < dialog.tableGrid->topLevelItemCount(); ++row) {
            if (dialog.tableGrid->topLevelItem(row)->data(0, Qt::UserRole).toInt() == tableId) {
                return dialog.tableGrid->topLevelItem(row);
            }
        }
        return nullptr;
    }
    // Making the item current does not emit itemClicked, so the signal is sent separately, in the
    // order a real click would produce. The table must be in the list.
    static void Click(TTablesDlg& dialog, int tableId) {
        QTreeWidgetItem* item = RowOf(dialog, tableId);
        dialog.tableGrid->setCurrentItem(item);
        emit dialog.tableGrid->itemClicked(item, 0);
    }
    // The answer is as fresh as the click made here, so a usage added or removed in the database
    // beforehand is taken into account.
    static bool DeleteOffered(TTablesDlg& dialog, int tableId) {
        Click(dialog, tableId);
        return dialog.DelBtn->isEnabled();
    }
    static QStringList Names(TTablesDlg& dialog) {
        QStringList names;
        for (int row = 0; row < dialog.tableGrid->topLevelItemCount(); ++row) {
            names << dialog.tableGrid->topLevelItem(row)->text(0);
        }
        return names;
    }
};

TEST_P(TableListsTest, DeleteIsOfferedOnlyForTablesNothingUses) {
    TCnvTablesDlg conversions(nullptr, db, nullptr);
    EXPECT_EQ(conversions.windowTitle(), "Conversion tables/functions");
    EXPECT_EQ(Names(conversions), (QStringList{"Level sensor 4-20 mA", "Square root flow"}));
    EXPECT_FALSE(conversions.DelBtn->isEnabled()) << "no row focused";
    EXPECT_FALSE(DeleteOffered(conversions, 1)) << "used by the product table's items";
    EXPECT_TRUE(DeleteOffered(conversions, 2));
    // From here on a tag refers to table 2, and the same row that could be deleted a moment ago no
    // longer can.
    Exec("UPDATE TAGS SET CNVTABLEID=2 WHERE TAGID=1003");
    EXPECT_FALSE(DeleteOffered(conversions, 2)) << "used by a tag";
    // The items were what held table 1, so clearing their references frees it.
    Exec("UPDATE NAMETABLEITEMS SET CNVTABLEID=NULL");
    EXPECT_TRUE(DeleteOffered(conversions, 1));

    TNameTablesDlg names(nullptr, db, nullptr);
    EXPECT_EQ(names.Label1->text(), "Used to represent values as texts (e.g. 0=Opened, 1=Closed).");
    Exec("UPDATE TAGS SET NAMETABLEID=3 WHERE TAGID=1003");
    EXPECT_FALSE(DeleteOffered(names, 3));
    EXPECT_TRUE(DeleteOffered(names, 2));
    Exec("UPDATE TAGS SET NAMETABLEID=0 WHERE TAGID=1003");
    EXPECT_TRUE(DeleteOffered(names, 3)) << "offered again on the next click";

    // The first question is answered with no and the second with yes. After the no the three items
    // must still be there; after the yes both the table and its items must be gone. Table 3 is
    // still focused from the last click.
    ui.answers = {false, true};
    names.DelBtnClick();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM NAMETABLEITEMS WHERE NAMETABLEID=3"), QStringList{"3"});
    names.DelBtnClick();
    EXPECT_EQ(ui.questions, QStringList(2, "Do you really want to delete: Alarm bits ?"));
    EXPECT_TRUE(Rows("SELECT NAMETABLEID FROM NAMETABLES WHERE NAMETABLEID=3").isEmpty());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM NAMETABLEITEMS WHERE NAMETABLEID=3"), QStringList{"0"});
    EXPECT_EQ(RowOf(names, 3), nullptr);
}

TEST_P(TableListsTest, AFailedDeleteIsShownAndLeavesTheTableWhole) {
    TCnvTablesDlg dialog(nullptr, db, nullptr);
    // The row is selected while the table still exists under its own name, so the deletion gets as
    // far as the database.
    Click(dialog, 2);
    // Gives table 2 an item, so that there is something to lose if the deletion is not undone.
    Exec("UPDATE CONVERSIONTABLEITEMS SET CNVTABLEID=2 WHERE DEVVALUE=4");
    // With the main table renamed away its deletion fails, while the table of items can still be
    // changed. The item must survive, so the two steps have to succeed or fail together.
    Exec("ALTER TABLE CONVERSIONTABLES RENAME TO CNVTABLESAWAY");
    ui.answers = {true};
    dialog.DelBtnClick();
    // The name is restored before the checks and for whatever uses the database afterwards.
    Exec("ALTER TABLE CNVTABLESAWAY RENAME TO CONVERSIONTABLES");
    EXPECT_EQ(ui.messages.size(), 1);
    // A transaction left open after the failure would carry over into later statements on this
    // connection.
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM CONVERSIONTABLEITEMS WHERE CNVTABLEID=2"), QStringList{"1"});
}

TEST_P(TableListsTest, CloneCopiesTheWholeTableUnderMaxPlusOne) {
    TCnvTablesDlg conversions(nullptr, db, nullptr);
    Click(conversions, 2);
    conversions.CloneBtnClick();
    // The highest id before was 2, so the copy gets 3.
    EXPECT_EQ(Rows("SELECT CNVTABLENAME, CNVMODE FROM CONVERSIONTABLES WHERE CNVTABLEID=3"),
              QStringList{"Clone of: Square root flow|1"});
    // The query has no fixed row order, which does not matter because the two scripts are only
    // compared with each other.
    const QStringList scripts = Rows("SELECT CNVSCRIPT FROM CONVERSIONTABLES WHERE CNVTABLEID IN (2, 3)");
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_EQ(scripts[0], scripts[1]);
    EXPECT_NE(RowOf(conversions, 3), nullptr);

    TNameTablesDlg names(nullptr, db, nullptr);
    // The second clone counts the first: the highest id is 4, then 5, so the copies become 5 and
    // 6.
    for (int source : {3, 4}) {
        Click(names, source);
        names.CloneBtnClick();
    }
    EXPECT_EQ(
        Rows("SELECT NAMETABLEID, NAMETABLENAME, TABLETYPE FROM NAMETABLES WHERE NAMETABLEID>4 ORDER BY 1"),
        (QStringList{"5|Clone of: Alarm bits|3", "6|Clone of: Products|2"}));
    // The table id is left out of the columns, because it is what must differ between a copy and
    // its source.
    const QString items = QStringLiteral(
        "SELECT FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME, CNVTABLEID, DENSITYVALUE, TEMPVALUE, CORRVALUE FROM "
        "NAMETABLEITEMS WHERE NAMETABLEID=%1 ORDER BY FROMVALUE");
    EXPECT_EQ(Rows(items.arg(5)), Rows(items.arg(3)));
    EXPECT_EQ(Rows(items.arg(6)), Rows(items.arg(4)));
    // Two empty results would be equal as well, so the size proves that rows were really copied.
    EXPECT_EQ(Rows(items.arg(6)).size(), 2);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
}

TEST_P(TableListsTest, CloneNamesAndIds) {
    // Just the tables are deleted; the points of table 1 stay and are copied further down.
    Exec("DELETE FROM CONVERSIONTABLES");
    // The name has 60 characters. With the ten of "Clone of: " in front it would have 70, and the
    // expected copy is cut to 64: the prefix and the 54 letters a.
    const QString longName = QString(54, 'a') + QStringLiteral("bcdefg");
    Exec(
        QStringLiteral("INSERT INTO CONVERSIONTABLES (CNVTABLEID, CNVTABLENAME, CNVMODE) VALUES (1, '%1', 0)")
            .arg(longName));
    TCnvTablesDlg dialog(nullptr, db, nullptr);
    Click(dialog, 1);
    dialog.CloneBtnClick();
    EXPECT_EQ(Rows("SELECT CNVTABLEID, CNVTABLENAME FROM CONVERSIONTABLES WHERE CNVTABLEID=2"),
              QStringList{QStringLiteral("2|Clone of: ") + QString(54, 'a')});

    Exec("DELETE FROM CONVERSIONTABLES WHERE CNVTABLEID=2");
    // With 7 as the highest id the next clone gets 8, not the free number 2.
    Exec("INSERT INTO CONVERSIONTABLES (CNVTABLEID, CNVTABLENAME, CNVMODE) VALUES (7, 'Seven', 0)");
    // The list is read again here, and the row of table 1 must be selected before the table is
    // deleted below.
    dialog.FillList();
    Click(dialog, 1);
    // Removed meanwhile: its points are still copied, under an id of their own.
    Exec("DELETE FROM CONVERSIONTABLES WHERE CNVTABLEID=1");
    dialog.CloneBtnClick();
    // Without a source row no table 8 appears, while the three points are found under that id.
    EXPECT_EQ(Rows("SELECT CNVTABLEID FROM CONVERSIONTABLES ORDER BY 1"), QStringList{"7"});
    EXPECT_EQ(Rows("SELECT DEVVALUE FROM CONVERSIONTABLEITEMS WHERE CNVTABLEID=8 ORDER BY 1"),
              (QStringList{"4", "12", "20"}));
}

TEST_P(TableListsTest, PickingHandsBackTheFocusedTableOnlyOnCloseOrDoubleClick) {
    // The id passed in is also the row focused at the start. The blocks share this variable, so
    // each dialog begins with what the one before left in it.
    int tableId = 2;
    {
        TNameTablesDlg dialog(nullptr, db, &tableId);
        EXPECT_EQ(dialog.tableGrid->currentItem(), RowOf(dialog, 2));
        Click(dialog, 3);
        // Closing the window this way discards the focused row 3, so the variable keeps 2.
        dialog.reject();  // the window's close box
    }
    EXPECT_EQ(tableId, 2);
    {
        TNameTablesDlg dialog(nullptr, db, &tableId);
        Click(dialog, 3);
        // The Close button counts as accepting the choice and writes the focused id.
        dialog.CloseBtnClick();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(tableId, 3);
    {
        TCnvTablesDlg dialog(nullptr, db, &tableId);
        Click(dialog, 1);
        emit dialog.tableGrid->itemDoubleClicked(RowOf(dialog, 1), 0);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(tableId, 1);
    EXPECT_TRUE(ui.dialogsRun.isEmpty()) << "picking opens no editor";
}

TEST_P(TableListsTest, ManagingOpensTheEditorsAndShowsWhatTheySaved) {
    TNameTablesDlg names(nullptr, db, nullptr);
    // Null was passed to the list, so Add opens the editor; the handler fills in a name and saves.
    ui.dialogs.push_back([](QDialog& shown) {
        auto& editor = dynamic_cast<TNameTablePropDlg&>(shown);
        editor.nameEdit->setText("Added");
        editor.OkBtnClick();
        return editor.result();
    });
    names.AddBtnClick();
    // The fixture's highest id is 4, so the new table is 5. Finding it in the grid shows that the
    // list was refreshed after the editor closed.
    EXPECT_NE(RowOf(names, 5), nullptr);
    ui.dialogs.push_back([](QDialog& shown) {
        auto& editor = dynamic_cast<TCnvTablePropDlg&>(shown);
        EXPECT_EQ(editor.nameEdit->text(), "Square root flow");
        editor.nameEdit->setText("A renamed flow");
        editor.OkBtnClick();
        return editor.result();
    });
    TCnvTablesDlg conversions(nullptr, db, nullptr);
    Click(conversions, 2);
    // The same double click that picks a table when an id pointer was given opens the editor here.
    emit conversions.tableGrid->itemDoubleClicked(RowOf(conversions, 2), 0);
    EXPECT_EQ(ui.dialogsRun, (QStringList{"TNameTablePropDlg", "TCnvTablePropDlg"}));
    // The renamed table now sorts before the level sensor, so the list was not just relabelled but
    // put in order again.
    EXPECT_EQ(Names(conversions), (QStringList{"A renamed flow", "Level sensor 4-20 mA"}));
}

// Uses the fixture that starts the main window with a login, since the menu commands belong to
// that window and not to the lists.
class TableListsWindowTest : public qorv::testing::DesktopWindowTest {};

TEST_P(TableListsWindowTest, EditMenuRunsBothLists) {
    auto form = Start(fixture.administratorName, fixture.administratorPassword);
    ASSERT_FALSE(form->StartFailed());
    // Dialogs shown while starting are forgotten, so the comparison below covers the two commands
    // alone.
    ui.dialogsRun.clear();
    form->RunCommand(QStringLiteral("CnvTablesMenu"));
    form->RunCommand(QStringLiteral("NameTablesMenu"));
    EXPECT_EQ(ui.dialogsRun, (QStringList{"TCnvTablesDlg", "TNameTablesDlg"}));
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    form->FormDestroy();
}

// The two suites have different base fixtures, so each needs its own instantiation.
QORV_INSTANTIATE_DATABASE_TEST(TableListsTest);
QORV_INSTANTIATE_DATABASE_TEST(TableListsWindowTest);

}  // namespace
