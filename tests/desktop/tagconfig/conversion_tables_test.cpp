/*
 * Drives the conversion editor through its widgets and button handlers, then checks the grid and
 * chart, the rows stored in CONVERSIONTABLES and CONVERSIONTABLEITEMS, and the values that
 * ConvertDeviceValue makes from them. A conversion is either a table of points, stored with mode
 * 0, or a script, stored with mode 1. The shared ui object supplies file names and answers and
 * collects messages and questions, so it has to be filled before the handler that asks is called.
 * The tests count on conversion 1 being a table and 2 a script, which is why a newly saved one
 * gets id 3.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include "datastore/common/date_time.h"
#include "datastore/values/device_value_conversion.h"
#include "datastore/values/script_runner.h"
#include "datastore/values/tag_value_store.h"
#include "desktop/tagconfig/tables/cnv_table_prop_dlg.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"

namespace {

using qorv::testing::TagConfigTest;

// The cells of one grid row as typed text rather than numbers, so that a test can also give empty
// or unreadable ones.
struct TConversionCellPair {
    const char* device;
    const char* engineering;
};

class ConversionTableEditorTest : public TagConfigTest {
protected:
    // The script runner belongs to the thread and outlives a test, so a shortened timeout would
    // carry over into later ones. Resetting it here also works when an ASSERT has ended the test
    // early.
    void TearDown() override {
        TScriptRunner::OfThisThread().SetTimeout(TScriptRunner::kDefaultTimeoutMs);
        TagConfigTest::TearDown();
    }

    // Replaces the grid's rows by these cells.
    static void SetGrid(TCnvTablePropDlg& dialog, std::initializer_list<TConversionCellPair> cells) {
        dialog.CnvList->clearContents();
        // The grid ends up with exactly the given rows, without the spare empty ones the dialog
        // adds itself.
        dialog.CnvList->setRowCount(static_cast<int>(cells.size()));
        int row = 0;
        for (const TConversionCellPair& pair : cells) {
            // The table takes ownership of the items, so they are not deleted here.
            dialog.CnvList->setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(pair.device)));
            dialog.CnvList->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(pair.engineering)));
            ++row;
        }
    }
    // Gives each row as "device|engineering". Rows with both cells empty are left out, which hides
    // the spare rows, while a half-filled row stays visible, for example as "7|".
    static QStringList Grid(const TCnvTablePropDlg& dialog) {
        QStringList rows;
        for (int row = 0; row < dialog.CnvList->rowCount(); ++row) {
            // A cell that was never filled has no item and gives null, which counts as empty text.
            const QTableWidgetItem* device = dialog.CnvList->item(row, 0);
            const QTableWidgetItem* engineering = dialog.CnvList->item(row, 1);
            const QString text = (device ? device->text() : QString()) + QLatin1Char('|') +
                                 (engineering ? engineering->text() : QString());
            if (text != QLatin1String("|")) {
                rows << text;
            }
        }
        return rows;
    }
    static QList<QPointF> Drawn(const TCnvTablePropDlg& dialog) { return dialog.chartSeries->points(); }
    // Sorting by device value makes the result independent of the order in which the points were
    // inserted.
    QStringList Points(int conversionId) {
        return Rows(QStringLiteral("SELECT DEVVALUE, ENGVALUE FROM CONVERSIONTABLEITEMS WHERE CNVTABLEID=%1 "
                                   "ORDER BY DEVVALUE")
                        .arg(conversionId));
    }
    // The file is opened without text translation, so the line ends a test writes reach the import
    // unchanged. It is closed when the function returns, before the dialog reads it.
    QString WriteFile(const char* name, const QByteArray& content) {
        const QString path = files.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        // The marker keeps a file that cannot be opened apart from one that is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The conversion overwrites its argument, which here is the function's own copy, and that copy
    // is returned.
    double Converted(int conversionId, double value, double factor = 1, double offset = 0) {
        EXPECT_TRUE(ConvertDeviceValue(db, conversionId, value, 0, factor, offset))
            << db->LastError.toStdString();
        return value;
    }

    QTemporaryDir files;
};

TEST_P(ConversionTableEditorTest, NewConversionSavedUnchangedIsTheDiagonalUnderMaxPlusOne) {
    // With both tables empty there is no highest id, so the new conversion is expected to get id
    // 1.
    Exec("DELETE FROM CONVERSIONTABLES");
    Exec("DELETE FROM CONVERSIONTABLEITEMS");
    // Id 0 opens the dialog for a new conversion, which starts as a table with the points 0|0 and
    // 100|100.
    TCnvTablePropDlg dialog(nullptr, db, 0);
    EXPECT_TRUE(dialog.TableRB->isChecked());
    EXPECT_TRUE(dialog.SwapBtn->isEnabled());
    EXPECT_EQ(dialog.CnvList->rowCount(), 2 + TCnvTablePropDlg::kEmptyRows);
    EXPECT_EQ(Drawn(dialog), (QList<QPointF>{{0, 0}, {100, 100}}));

    // Without a name OK must not close the dialog: the result stays 0, the name field is marked
    // through its style sheet, and no row is written.
    dialog.OkBtnClick();
    EXPECT_EQ(dialog.result(), 0) << "a name is required";
    EXPECT_FALSE(dialog.nameEdit->styleSheet().isEmpty());
    EXPECT_TRUE(Rows("SELECT CNVTABLEID FROM CONVERSIONTABLES").isEmpty());

    dialog.nameEdit->setText("Diagonal");
    dialog.OkBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.ConversionId(), 1);
    EXPECT_EQ(Rows("SELECT CNVTABLEID, CNVTABLENAME, CNVMODE, CNVSCRIPT FROM CONVERSIONTABLES"),
              QStringList{"1|Diagonal|0|<null>"});
    EXPECT_EQ(Points(1), (QStringList{"0|0", "100|100"}));
    EXPECT_DOUBLE_EQ(Converted(1, 37.5), 37.5);
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_P(ConversionTableEditorTest, RefusedPointsShowTheirMessageAndStoreNothing) {
    // The first case has one complete row, since a row without a device value does not count. The
    // second uses device value 0 twice, the third has the engineering value 3 at all its points,
    // and the fourth has a cell that is not a number.
    const struct {
        std::initializer_list<TConversionCellPair> cells;
        const char* message;
    } cases[] = {
        {{{"5", "10"}, {"", "20"}}, "At least two entries must be specified!"},
        {{{"0", "10"}, {"0", "20"}}, "Invalid device values specfied!"},
        {{{"-5", "3"}, {"7", "3"}, {"9", "3"}}, "Invalid engineering values specified!"},
        {{{"1", "2"}, {"x1", "3"}}, "'x1' is not a valid floating point value"},
    };
    for (const auto& c : cases) {
        ui.messages.clear();
        TCnvTablePropDlg dialog(nullptr, db, 0);
        dialog.nameEdit->setText("Refused");
        SetGrid(dialog, c.cells);
        dialog.OkBtnClick();
        EXPECT_EQ(ui.messages, QStringList{c.message});
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(dialog.ConversionId(), 0);
        // A refused save must not leave a transaction open, or later work on the same connection
        // would become part of it.
        EXPECT_FALSE(db->InTransaction());
    }
    EXPECT_EQ(Rows("SELECT CNVTABLEID FROM CONVERSIONTABLES ORDER BY CNVTABLEID"), (QStringList{"1", "2"}));
    EXPECT_TRUE(Rows("SELECT CNVTABLEID FROM CONVERSIONTABLEITEMS WHERE CNVTABLEID>2").isEmpty());
}

TEST_P(ConversionTableEditorTest, RowsWithOneCellAreNeitherStoredDrawnNorExported) {
    TCnvTablePropDlg dialog(nullptr, db, 1);
    EXPECT_EQ(dialog.nameEdit->text(), "Level sensor 4-20 mA");
    EXPECT_EQ(Grid(dialog), (QStringList{"4|0", "12|50", "20|100"}));
    // Rows 3 to 5 are spare rows, which already hold items, or these calls would go through a null
    // pointer. Row 3 gets a device value alone and row 5 an engineering value alone, so neither
    // counts as a point.
    dialog.CnvList->item(3, 0)->setText("30");
    dialog.CnvList->item(5, 1)->setText("120");
    EXPECT_EQ(Drawn(dialog), (QList<QPointF>{{4, 0}, {12, 50}, {20, 100}}));
    // The row becomes a point once its second cell is filled. It stands below the others in the
    // grid, but the chart draws it first because 1 is the smallest x.
    dialog.CnvList->item(4, 0)->setText("1");
    dialog.CnvList->item(4, 1)->setText("-10");
    EXPECT_EQ(Drawn(dialog), (QList<QPointF>{{1, -10}, {4, 0}, {12, 50}, {20, 100}}))
        << "kept in ascending x";

    const QString exported = files.filePath("level.txt");
    ui.fileNames = {exported};
    dialog.ExportBtnClick();
    // The export keeps the order of the grid, so the point at 1 comes last, unlike in the chart.
    // Numbers are written with six decimals.
    EXPECT_EQ(ReadFile(exported),
              "DevValue;EngValue\r\n4.000000;0.000000\r\n12.000000;50.000000\r\n"
              "20.000000;100.000000\r\n1.000000;-10.000000\r\n");
    EXPECT_EQ(ui.fileDialogs.back().title, "Export Table As ...");

    dialog.OkBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Points(1), (QStringList{"1|-10", "4|0", "12|50", "20|100"}));
    // 8 lies half way between the points 4|0 and 12|50, which gives 25.
    EXPECT_DOUBLE_EQ(Converted(1, 8), 25);
    EXPECT_DOUBLE_EQ(Converted(1, 99), 100) << "held at the end point";
}

TEST_P(ConversionTableEditorTest, SwappingTwiceGivesBackTheGrid) {
    TCnvTablePropDlg dialog(nullptr, db, 1);
    // This row has a device value and nothing else, to see what swapping does with a half-filled
    // row.
    dialog.CnvList->item(3, 0)->setText("7");
    const QStringList before = Grid(dialog);
    // The answers are used up in order: the first swap is declined and must change nothing, the
    // next two are confirmed.
    ui.answers = {false, true, true};
    dialog.SwapBtnClick();
    EXPECT_EQ(Grid(dialog), before);
    dialog.SwapBtnClick();
    // Complete rows change sides, but the half-filled row stays "7|" and is still not drawn.
    EXPECT_EQ(Grid(dialog), (QStringList{"0|4", "50|12", "100|20", "7|"}));
    EXPECT_EQ(Drawn(dialog), (QList<QPointF>{{0, 4}, {50, 12}, {100, 20}}));
    dialog.SwapBtnClick();
    EXPECT_EQ(Grid(dialog), before);
    EXPECT_EQ(ui.questions, QStringList(3, "Do you really want to swap the columns"));
}

TEST_P(ConversionTableEditorTest, ImportReadsPointsTheCWayAndSkipsShortLines) {
    TCnvTablePropDlg dialog(nullptr, db, 1);
    // The heading line is skipped, and so is "5", which has no second field. Reading "1,5" stops
    // at the comma and gives 1, "4e1" gives 40, and "x" gives 0. A third field is ignored, and CR
    // LF, LF and a lone CR each end a line.
    ui.fileNames = {WriteFile("import.txt", "anything;at all\r\n5\r\n1,5;2\n  3.25;4e1;ignored\r-2;x\r\n")};
    dialog.ImportBtnClick();
    EXPECT_EQ(ui.fileDialogs.back().title, "Import Table From ...");
    EXPECT_EQ(Grid(dialog), (QStringList{"1|2", "3.25|40", "-2|0"}));
    EXPECT_EQ(dialog.CnvList->rowCount(), 3 + TCnvTablePropDlg::kEmptyRows);
    EXPECT_EQ(Drawn(dialog), (QList<QPointF>{{-2, 0}, {1, 2}, {3.25, 40}}));

    // A file that cannot be opened gives a message and leaves the imported grid as it was.
    ui.fileNames = {files.filePath("missing.txt")};
    dialog.ImportBtnClick();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith("Cannot open file")) << ui.messages[0].toStdString();
    EXPECT_EQ(Grid(dialog), (QStringList{"1|2", "3.25|40", "-2|0"}));

    const QString empty = files.filePath("empty");
    // The one row is half-filled, so the export below consists of the heading alone.
    SetGrid(dialog, {{"1", ""}});
    ui.fileNames = {empty, files.filePath("again.txt")};
    dialog.ExportBtnClick();
    EXPECT_EQ(ReadFile(empty + ".txt"), "DevValue;EngValue\r\n") << "the extension txt is added";
    dialog.ExportBtnClick();
    EXPECT_EQ(ui.fileDialogs.back().folder, files.path())
        << "the export dialog starts where it was last used";
}

TEST_P(ConversionTableEditorTest, ScriptTestShowsNumbersOnlyAndScriptErrorsInAMessage) {
    // The endless loop below runs until the timeout, so a short one keeps the test quick.
    TScriptRunner::OfThisThread().SetTimeout(300);
    TCnvTablePropDlg dialog(nullptr, db, 2);
    EXPECT_TRUE(dialog.ScriptRB->isChecked());
    EXPECT_FALSE(dialog.SwapBtn->isEnabled());
    EXPECT_EQ(dialog.ScriptMemo->toPlainText(), "return Math.sqrt(dDeviceValue) * dFactor + dOffset;");
    dialog.ValueEdit->setText("16");
    dialog.FactorEdit->setText("2");
    dialog.OffsetEdit->setText("1");
    // The square root of 16 is 4, times factor 2 plus offset 1 gives 9.
    dialog.ScriptBtnClick();
    EXPECT_EQ(dialog.resultEdit->text(), "9") << ui.messages.join('|').toStdString();

    // A script that runs but returns no number clears the result without a message. One that fails
    // to parse or is interrupted leaves the old result and shows a message.
    const struct {
        const char* script;
        const char* result;
        const char* messagePart;  // empty: no message
    } cases[] = {
        {"return 'a text';", "", ""},
        {"return dDeviceValue > 1;", "", ""},
        {"return (dDeviceValue;", "9", "SyntaxError"},
        {"while (true) {}", "9", "interrupted"},
    };
    for (const auto& c : cases) {
        // The field is preset so that a cleared result can be told from an untouched one.
        dialog.resultEdit->setText("9");
        ui.messages.clear();
        dialog.ScriptMemo->setPlainText(c.script);
        dialog.ScriptBtnClick();
        EXPECT_EQ(dialog.resultEdit->text(), c.result) << c.script;
        if (*c.messagePart) {
            ASSERT_EQ(ui.messages.size(), 1) << c.script;
            EXPECT_TRUE(ui.messages[0].contains(c.messagePart)) << ui.messages[0].toStdString();
        } else {
            EXPECT_TRUE(ui.messages.isEmpty()) << c.script;
        }
    }

    ui.messages.clear();
    // An unreadable number and an empty field are both marked, while the factor still holds a
    // valid "2" and stays unmarked.
    dialog.ValueEdit->setText("x");
    dialog.OffsetEdit->setText("");
    dialog.ScriptBtnClick();
    EXPECT_FALSE(dialog.ValueEdit->styleSheet().isEmpty());
    EXPECT_TRUE(dialog.FactorEdit->styleSheet().isEmpty());
    EXPECT_FALSE(dialog.OffsetEdit->styleSheet().isEmpty());
    EXPECT_TRUE(ui.messages.isEmpty());

    // A script that fails, or runs for ever, is not saved.
    dialog.OkBtnClick();
    EXPECT_EQ(dialog.result(), 0);
    // The memo still holds the endless loop of the last case. OK reports it by marking the memo,
    // not with a message as the test button does.
    EXPECT_FALSE(dialog.ScriptMemo->styleSheet().isEmpty());
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_P(ConversionTableEditorTest, SwitchingTheModeAndSavingRemovesTheOtherForm) {
    {
        TCnvTablePropDlg dialog(nullptr, db, 1);
        // Turning a table into a script offers a default script, which the next line replaces.
        dialog.ScriptRBClick();
        EXPECT_EQ(dialog.ScriptMemo->toPlainText(), "return (dDeviceValue * dFactor) + dOffset;");
        dialog.ScriptMemo->setPlainText("var twice = dDeviceValue * 2;\nreturn twice * dFactor + dOffset;");
        dialog.OkBtnClick();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // Saving as a script has deleted the points of the table, and mode 1 is stored instead of 0.
    EXPECT_TRUE(Points(1).isEmpty());
    EXPECT_EQ(Rows("SELECT CNVMODE FROM CONVERSIONTABLES WHERE CNVTABLEID=1"), QStringList{"1"});
    // Twice 10 is 20, times factor 3 plus offset 1 gives 61.
    EXPECT_DOUBLE_EQ(Converted(1, 10, 3, 1), 61);
    {
        TCnvTablePropDlg dialog(nullptr, db, 1);
        EXPECT_EQ(dialog.ScriptMemo->toPlainText(),
                  "var twice = dDeviceValue * 2;\nreturn twice * dFactor + dOffset;");
    }
    {
        TCnvTablePropDlg dialog(nullptr, db, 2);
        dialog.TableRBClick();
        // Unlike a new conversion, a script turned into a table starts with an empty grid and not
        // with the diagonal.
        EXPECT_TRUE(Grid(dialog).isEmpty());
        dialog.CnvList->item(0, 0)->setText("0");
        dialog.CnvList->item(0, 1)->setText("10");
        dialog.CnvList->item(1, 0)->setText("10");
        dialog.CnvList->item(1, 1)->setText("30");
        dialog.OkBtnClick();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(Rows("SELECT CNVMODE, CNVSCRIPT FROM CONVERSIONTABLES WHERE CNVTABLEID=2"),
              QStringList{"0|<null>"});
    // 5 lies half way between 0|10 and 10|30, which gives 20.
    EXPECT_DOUBLE_EQ(Converted(2, 5), 20);
}

TEST_P(ConversionTableEditorTest, ScriptFilesAreTheScriptItself) {
    TCnvTablePropDlg dialog(nullptr, db, 0);
    dialog.ScriptRBClick();
    // The memo holds plain line feeds and drops the last line end; the export below writes CR LF
    // again and restores the last one, so the file comes back byte for byte.
    ui.fileNames = {WriteFile("script.txt", "var a = 2;\r\nreturn a * dDeviceValue;\r\n")};
    dialog.ImportBtnClick();
    EXPECT_EQ(dialog.ScriptMemo->toPlainText(), "var a = 2;\nreturn a * dDeviceValue;");
    const QString exported = files.filePath("out.txt");
    ui.fileNames = {exported};
    dialog.ExportBtnClick();
    EXPECT_EQ(ReadFile(exported), "var a = 2;\r\nreturn a * dDeviceValue;\r\n");

    // A script of blanks counts as empty: it is not exported, no file appears, and the memo is
    // marked instead.
    dialog.ScriptMemo->setPlainText("  ");
    ui.fileNames = {files.filePath("blank.txt")};
    dialog.ExportBtnClick();
    EXPECT_FALSE(QFile::exists(files.filePath("blank.txt")));
    EXPECT_FALSE(dialog.ScriptMemo->styleSheet().isEmpty());
}

TEST_P(ConversionTableEditorTest, FailedSaveKeepsItsNewIdAndTheNextOkSavesUnderIt) {
    TCnvTablePropDlg dialog(nullptr, db, 0);
    dialog.nameEdit->setText("Retried");
    // With the points table renamed away, saving the points must fail. It gets its name back
    // before the checks, as the second OK needs it.
    Exec("ALTER TABLE CONVERSIONTABLEITEMS RENAME TO CNVITEMSAWAY");
    dialog.OkBtnClick();
    Exec("ALTER TABLE CNVITEMSAWAY RENAME TO CONVERSIONTABLEITEMS");
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(ui.messages.size(), 1);
    EXPECT_FALSE(db->InTransaction());
    // The failed save has left no row of its own behind, so the two earlier conversions are all
    // there is.
    EXPECT_EQ(Rows("SELECT CNVTABLEID FROM CONVERSIONTABLES ORDER BY CNVTABLEID"), (QStringList{"1", "2"}));

    dialog.OkBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.ConversionId(), 3);
    EXPECT_EQ(Points(3), (QStringList{"0|0", "100|100"}));
}

TEST_P(ConversionTableEditorTest, CellsAreTypedInTheUserLocale) {
    // A default-constructed QLocale is a copy of the current default, kept here to be put back
    // later.
    const QLocale saved;
    // The default locale holds for the whole process and has to be set before the dialog is made.
    // The checks in the block are EXPECTs, which do not leave the function, so a failed one still
    // reaches the line that restores it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        TCnvTablePropDlg dialog(nullptr, db, 0);
        dialog.nameEdit->setText("Comma");
        SetGrid(dialog, {{"0,5", "1,25"}, {"2", "3,5"}});
        EXPECT_EQ(Drawn(dialog), (QList<QPointF>{{0.5, 1.25}, {2, 3.5}}));
        const QString exported = files.filePath("comma.txt");
        ui.fileNames = {exported};
        dialog.ExportBtnClick();
        // Cells are read with a decimal comma, but the file is written with a point, whatever the
        // locale.
        EXPECT_EQ(ReadFile(exported), "DevValue;EngValue\r\n0.500000;1.250000\r\n2.000000;3.500000\r\n");
        dialog.OkBtnClick();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    QLocale::setDefault(saved);
    EXPECT_EQ(Points(3), (QStringList{"0.5|1.25", "2|3.5"}));
}

// A value stored for a tag that uses a table made in the editor is converted by it.
TEST_P(ConversionTableEditorTest, StoredValuesOfATagGoThroughTheSavedTable) {
    TCnvTablePropDlg dialog(nullptr, db, 0);
    dialog.nameEdit->setText("Three points");
    // The two sections have different slopes, 10 and then 5 per unit, so a value shows which of
    // them was used.
    SetGrid(dialog, {{"0", "0"}, {"10", "100"}, {"20", "150"}});
    dialog.OkBtnClick();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    Exec(QStringLiteral("UPDATE TAGS SET CNVTABLEID=%1 WHERE TAGID=1001").arg(dialog.ConversionId()));
    // The tag was changed by a direct statement, so the caches are emptied before the store looks
    // the tag up again.
    db->FlushCaches();
    ASSERT_TRUE(StoreTagValue(db, 1001, Now(), 15, false, 0)) << db->LastError.toStdString();
    // 15 lies half way between 10|100 and 20|150, so the stored value is 125 and not the raw 15.
    EXPECT_EQ(Rows("SELECT MEASUREDVALUE FROM RECENTVALUES WHERE TAGID=1001"), QStringList{"125"});
}

QORV_INSTANTIATE_DATABASE_TEST(ConversionTableEditorTest);

}  // namespace
