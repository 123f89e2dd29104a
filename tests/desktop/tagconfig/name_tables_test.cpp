/*
 * Runs the name table dialog against a test database: cells of its grid are filled, OK is pressed,
 * and the stored rows of NAMETABLES and NAMETABLEITEMS are compared with what the grid should
 * become. Tables 1 to 4 come from the fixture, and id 0 opens a new table. The grid's columns and
 * the meaning of its rows depend on the type box, so the tests go through the standard, discrete,
 * flags and product kinds. Export and import get their path through ui.fileNames, which has to be
 * set before the button's handler runs.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include "datastore/values/name_table_lookup.h"
#include "desktop/tagconfig/tables/name_table_prop_dlg.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"

namespace {

using qorv::testing::TagConfigTest;

class NameTableEditorTest : public TagConfigTest {
protected:
    // The cell's item has to exist already, as its pointer is used unchecked. Empty cells can be
    // written too because the dialog gives them items.
    static void SetCell(TNameTablePropDlg& dialog, int row, int column, const QString& text) {
        dialog.NameList->item(row, column)->setText(text);
    }
    static QString Cell(const TNameTablePropDlg& dialog, int row, int column) {
        return dialog.NameList->item(row, column)->text();
    }
    // The rows that hold a name, as "row:name".
    static QStringList NamedRows(const TNameTablePropDlg& dialog) {
        QStringList rows;
        for (int row = 0; row < dialog.NameList->rowCount(); ++row) {
            if (!Cell(dialog, row, kNameListName).isEmpty()) {
                rows << QStringLiteral("%1:%2").arg(row).arg(Cell(dialog, row, kNameListName));
            }
        }
        return rows;
    }
    // Sorting by the bounds makes the comparison independent of the order in which the items were
    // inserted. Each row comes back as one string with its columns joined by '|'.
    QStringList Items(int tableId) {
        return Rows(QStringLiteral("SELECT FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME FROM NAMETABLEITEMS WHERE "
                                   "NAMETABLEID=%1 ORDER BY FROMVALUE, TOVALUE")
                        .arg(tableId));
    }
    // Reads through the datastore's own lookup, so a test also proves that the stored items are
    // usable for translating a value.
    QString Lookup(int tableId, double value) { return LookupNameTableItem(db, value, tableId, 0, 2, true); }
    // An unreadable file gives "<missing>" and not an empty array, so a failed export can't be
    // mistaken for an export of nothing.
    QByteArray Export(TNameTablePropDlg& dialog) {
        const QString path = files.filePath(QStringLiteral("names%1.txt").arg(++exports));
        ui.fileNames = {path};
        dialog.ExportBtnClick();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Returns void because ASSERT_TRUE needs it. A failed assertion leaves just this helper, and
    // the calling test goes on.
    void Import(TNameTablePropDlg& dialog, const QByteArray& content) {
        const QString path = files.filePath(QStringLiteral("import%1.txt").arg(++exports));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the content to disk before the dialog opens the same path.
        file.close();
        ui.fileNames = {path};
        dialog.ImportBtnClick();
    }

    QTemporaryDir files;
    // Counted up by both Export and Import, so no file of a test overwrites an earlier one.
    int exports = 0;
};

TEST_P(NameTableEditorTest, NewTableSavedUnchangedIsOffAndOn) {
    TNameTablePropDlg dialog(nullptr, db, 0);
    EXPECT_EQ(dialog.TypeBox->currentIndex(), 0);
    EXPECT_EQ(dialog.NameList->rowCount(), kNameTableRows);
    dialog.nameEdit->setText("Switch");
    dialog.OkBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.TableId(), 5);
    EXPECT_EQ(Rows("SELECT NAMETABLENAME, TABLETYPE FROM NAMETABLES WHERE NAMETABLEID=5"),
              QStringList{"Switch|0"});
    // The defaults split the range 0 to 1 at 0.5, so 0.75 falls into the second item and reads
    // "On".
    EXPECT_EQ(Items(5), (QStringList{"0|0.5|OFF|Off", "0.5|1|ON|On"}));
    EXPECT_EQ(Lookup(5, 0.75), "On");
}

TEST_P(NameTableEditorTest, StandardRowsBecomeItemsByTheirRules) {
    TNameTablePropDlg dialog(nullptr, db, 1);
    const struct {
        const char *from, *to, *code, *name;
    } rows[] = {
        {"10", "5", "TEN", "Ten down to five"},  // bounds exchanged
        {"20", "", "", "Twenty"},                // equal bounds, the name as code
        {"", "30", "THIRTY", ""},                // equal bounds, the code as name
        {"40", "41", "", ""},                    // neither code nor name: no item
        {"", "", "NONE", "No bounds"},           // no bounds: no item
        {"50", "", "C23456789012345678901234567890123456",
         "N2345678901234567890123456789012345678901234567890123"
         "45678901234567890"},
    };
    int row = 0;
    for (const auto& r : rows) {
        SetCell(dialog, row, kNameListFrom, r.from);
        SetCell(dialog, row, kNameListTo, r.to);
        SetCell(dialog, row, kNameListCode, r.code);
        SetCell(dialog, row, kNameListName, r.name);
        ++row;
    }
    dialog.OkBtnClick();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << ui.messages.join('|').toStdString();
    // Six rows give four items. The last row shows the length limits: its code of 36 characters is
    // cut to 32 and its name of 70 to 64.
    EXPECT_EQ(Items(1),
              (QStringList{"5|10|TEN|Ten down to five", "20|20|Twenty|Twenty", "30|30|THIRTY|THIRTY",
                           "50|50|C2345678901234567890123456789012|N234567890123456789012345678901234567890"
                           "123456789012345678901234"}));
    // 7 is found because the bounds typed as 10 and 5 were stored as 5 and 10.
    EXPECT_EQ(Lookup(1, 7), "Ten down to five");
}

TEST_P(NameTableEditorTest, EmptyGridAndNonIntegerDiscreteValuesAreRefused) {
    TNameTablePropDlg dialog(nullptr, db, 2);
    EXPECT_EQ(dialog.TypeBox->currentIndex(), 1);
    EXPECT_FALSE(dialog.NameList->isColumnHidden(kNameListValue));
    EXPECT_TRUE(dialog.NameList->isColumnHidden(kNameListFrom));
    EXPECT_EQ(Cell(dialog, 2, kNameListValue), "2");
    SetCell(dialog, 1, kNameListValue, "2.5");
    dialog.OkBtnClick();
    // The message quotes the text that was refused, and the focus goes to its row (1) so that the
    // user finds it.
    EXPECT_EQ(ui.messages, QStringList{"'2.5' is not a valid integer value"});
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.NameList->currentRow(), 1);

    // A row counts as an entry through its name or code, so clearing both in the three used rows
    // empties the table although their values stay in the grid.
    for (int row = 0; row < 3; ++row) {
        SetCell(dialog, row, kNameListName, "");
        SetCell(dialog, row, kNameListCode, "");
    }
    // Row 1 still holds "2.5", yet the last message is about the missing entries: a value without
    // name and code doesn't matter.
    dialog.OkBtnClick();
    EXPECT_EQ(ui.messages.last(), "At least one entry must be specified!");
    EXPECT_EQ(dialog.result(), 0);
    // A refused save must leave no transaction open and the old items untouched.
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(Items(2), (QStringList{"0|0|STOP|Stopped", "1|1|MAN|Manual", "2|2|AUTO|Automatic"}));
}

// Row 0 stands for the value 0 and row n, from 1 to 32, for bit n-1: row 8 is 1 << 7 = 0x80 and
// row 32 is 0x80000000. Rows from 33 on have no bit, so a name there can't be stored.
TEST_P(NameTableEditorTest, FlagsRowsStandForTheirBits) {
    TNameTablePropDlg dialog(nullptr, db, 3);
    EXPECT_EQ(dialog.TypeBox->currentIndex(), 2);
    EXPECT_TRUE(dialog.NameList->isColumnHidden(kNameListCode));
    EXPECT_FALSE(dialog.NameList->isColumnHidden(kNameListFlags));
    EXPECT_EQ(Cell(dialog, 0, kNameListFlags), "00000000");
    EXPECT_EQ(Cell(dialog, 8, kNameListFlags), "00000080");
    EXPECT_EQ(Cell(dialog, 32, kNameListFlags), "80000000");
    EXPECT_EQ(Cell(dialog, 33, kNameListFlags), "");
    EXPECT_EQ(NamedRows(dialog), (QStringList{"1:High level", "2:Low level", "3:Pump fault"}));

    SetCell(dialog, 40, kNameListName, "No bit");
    qorv::testing::ShowAndSettle(dialog, 50);
    dialog.OkBtnClick();
    EXPECT_EQ(dialog.result(), 0) << "a name in a row without a bit is refused";
    // This refusal shows no message; the red background of the cell is the only hint to the user.
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(dialog.NameList->item(40, kNameListName)->background().color(), QColor(Qt::red));
    SaveScreenshot(dialog, QStringLiteral("name_table_flags_row_without_bit"));

    SetCell(dialog, 40, kNameListName, "");
    SetCell(dialog, 0, kNameListName, "Normal");
    SetCell(dialog, 8, kNameListName, "Door open");
    SetCell(dialog, 32, kNameListName, "Top bit");
    SetCell(dialog, 2, kNameListName, "");
    dialog.OkBtnClick();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // The flags grid hides the code, so the name is stored as code too. Bit 32 needs more than a
    // signed 32-bit integer: its value is 2147483648. The cleared row 2 has lost its item.
    EXPECT_EQ(Items(3),
              (QStringList{"0|0|Normal|Normal", "1|1|High level|High level", "4|4|Pump fault|Pump fault",
                           "128|128|Door open|Door open", "2147483648|2147483648|Top bit|Top bit"}));
    // 5 is 4 + 1 and 133 is 128 + 4 + 1. The names of the set bits are joined from the lowest bit
    // up, and "Normal" for 0 doesn't appear among them.
    EXPECT_EQ(Lookup(3, 5), "High level; Pump fault");
    EXPECT_EQ(Lookup(3, 133), "High level; Pump fault; Door open");
}

TEST_P(NameTableEditorTest, FlagsExportAndImportPutEveryNameBackIntoItsBitsRow) {
    TNameTablePropDlg flags(nullptr, db, 3);
    SetCell(flags, 20, kNameListName, "Bit \"19\"");
    const QByteArray exported = Export(flags);
    // Row 20 is bit 19, so its bounds are 524288. Quotes inside a name are written as they are,
    // not doubled, and the import has to read them back that way.
    EXPECT_EQ(exported,
              "FromValue;ToValue;ItemCode;ItemName\r\n"
              "1.000000;1.000000;\"High level\";\"High level\"\r\n"
              "2.000000;2.000000;\"Low level\";\"Low level\"\r\n"
              "4.000000;4.000000;\"Pump fault\";\"Pump fault\"\r\n"
              "524288.000000;524288.000000;\"Bit \"19\"\";\"Bit \"19\"\"\r\n");

    TNameTablePropDlg other(nullptr, db, 0);
    // The type is chosen before the import, so the lines are placed by their values: 4 goes to row
    // 3 and 524288 to row 20, not to the first four rows in turn.
    other.TypeBox->setCurrentIndex(2);
    EXPECT_TRUE(other.NameList->isColumnHidden(kNameListCode));
    Import(other, exported);
    EXPECT_EQ(NamedRows(other),
              (QStringList{"1:High level", "2:Low level", "3:Pump fault", "20:Bit \"19\""}));
    other.TypeBox->setCurrentIndex(0);
    EXPECT_FALSE(other.NameList->isColumnHidden(kNameListCode)) << "Standard shows the code again";
}

// The discrete grid has a single value column, but the file format is the same for every kind, so
// the value fills both FromValue and ToValue.
TEST_P(NameTableEditorTest, DiscreteExportWritesTheValueAsBothBounds) {
    TNameTablePropDlg dialog(nullptr, db, 2);
    EXPECT_EQ(Export(dialog),
              "FromValue;ToValue;ItemCode;ItemName\r\n"
              "0.000000;0.000000;\"STOP\";\"Stopped\"\r\n"
              "1.000000;1.000000;\"MAN\";\"Manual\"\r\n"
              "2.000000;2.000000;\"AUTO\";\"Automatic\"\r\n");
}

TEST_P(NameTableEditorTest, ImportFillsRowsByPlaceAndSkipsShortLines) {
    TNameTablePropDlg dialog(nullptr, db, 1);
    // After the header comes a line with three fields, which is skipped but still uses up row 0.
    // The next line tests a decimal comma, which leaves 3 of "3,5", and a semicolon inside quotes,
    // which doesn't split the field.
    QByteArray file = "header\r\n1;2;only three\r\n3,5;4;\"C;D\";\"Name\"\r\n";
    for (int line = 0; line < 70; ++line) {
        file += QByteArray::number(10 + line) + ";0;\"X\";\"Line " + QByteArray::number(line) + "\"\r\n";
    }
    Import(dialog, file);
    EXPECT_EQ(Cell(dialog, 0, kNameListName), "");
    EXPECT_EQ(Cell(dialog, 1, kNameListFrom), "3");
    EXPECT_EQ(Cell(dialog, 1, kNameListTo), "4");
    EXPECT_EQ(Cell(dialog, 1, kNameListCode), "C;D");
    EXPECT_EQ(Cell(dialog, 63, kNameListName), "Line 61") << "lines beyond the last row are left out";
    dialog.OkBtnClick();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // Rows 1 to 63 are stored; the empty row 0 gives no item.
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM NAMETABLEITEMS WHERE NAMETABLEID=1")),
              QStringList{"63"});
}

TEST_P(NameTableEditorTest, ProductTableKeepsItsTypeItsHiddenColumnsAndItemsBeyondTheGrid) {
    // With the fixture's two products the table now has 70 items, six more than the grid's 64 rows
    // can show. The single arg call replaces each %1 in the statement.
    for (int item = 3; item <= 70; ++item) {
        Exec(
            QStringLiteral("INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME, "
                           "DENSITYVALUE) VALUES (4, %1, %1, 'P%1', 'Product %1', 0.9)")
                .arg(item));
    }
    TNameTablePropDlg dialog(nullptr, db, 4);
    // The stored type 2 is the product kind, which the box has no entry for; it shows Standard
    // instead. Saving must therefore not write the box's index back unless the user has picked a
    // kind.
    EXPECT_EQ(dialog.TypeBox->currentIndex(), 0);
    EXPECT_FALSE(dialog.NameList->isColumnHidden(kNameListFrom));
    EXPECT_EQ(Cell(dialog, 63, kNameListName), "Product 64");
    SetCell(dialog, 0, kNameListName, "Diesel fuel");
    dialog.OkBtnClick();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Rows("SELECT TABLETYPE FROM NAMETABLES WHERE NAMETABLEID=4"), QStringList{"2"});
    // The conversion table, density, temperature and correction have no column in the grid and
    // must survive the rewriting of the row, even when its name changes.
    EXPECT_EQ(
        Rows("SELECT ITEMNAME, CNVTABLEID, DENSITYVALUE, TEMPVALUE, CORRVALUE FROM NAMETABLEITEMS WHERE "
             "NAMETABLEID=4 AND FROMVALUE<3 ORDER BY FROMVALUE"),
        (QStringList{"Diesel fuel|1|0.832|15|0.00083", "Petrol|1|0.745|15|0.0012"}));
    // Items 65 to 70 were never in the grid, so a save that replaced the whole table by the grid's
    // rows would lose them.
    EXPECT_EQ(Rows("SELECT COUNT(*), MAX(ITEMNAME) FROM NAMETABLEITEMS WHERE NAMETABLEID=4 AND FROMVALUE>64"),
              QStringList{"6|Product 70"});

    TNameTablePropDlg discrete(nullptr, db, 4);
    discrete.TypeBox->setCurrentIndex(1);
    discrete.OkBtnClick();
    ASSERT_EQ(discrete.result(), QDialog::Accepted);
    EXPECT_EQ(Rows("SELECT TABLETYPE FROM NAMETABLES WHERE NAMETABLEID=4"), QStringList{"1"})
        << "a kind the user picks replaces the type";
}

// TEST_P only defines the cases; this instantiation makes them run.
QORV_INSTANTIATE_DATABASE_TEST(NameTableEditorTest);

}  // namespace
