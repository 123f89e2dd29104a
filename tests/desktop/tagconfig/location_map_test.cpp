/*
 * Drives the map page of the location dialog and checks what reaches the database. A typical test
 * opens location 101, changes the page through its controls, scripted file choices or synthetic
 * drags, accepts the dialog and reads the row columns back with Rows; several open the location
 * again to compare the reloaded controls. Inner blocks end one dialog's life before its results
 * are read. Positions exist in three forms that must agree: the model item, its label on the
 * canvas and the stored column.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "desktop/tagconfig/common/edit_numbers.h"
#include "desktop/tagconfig/locations/positions_dlg.h"
#include "tests/desktop/tagconfig/location_test.h"

namespace {

using qorv::testing::LocationDialogTest;

// The smallest GIF: one white pixel.
const QByteArray kOnePixelGif = QByteArray::fromHex(
    "47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");

class LocationMapTest : public LocationDialogTest {
protected:
    // A picture file of the size in Qt's PNG writer (the editor stores it as JPEG).
    QString PictureFile(int width, int height, const char* name = "plan.png") {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(90, 140, 90));
        const QString file = folder.filePath(QString::fromLatin1(name));
        // The format follows from the suffix of the name, so a name passed in needs one that Qt
        // can write.
        image.save(file);
        return file;
    }
    // Written from raw bytes because Qt reads GIF but has no writer for it. The QFile closes on
    // return, so the data is on disk before the caller uses the path.
    QString GifFile() {
        const QString file = folder.filePath("plan.gif");
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(kOnePixelGif);
        return file;
    }
    // Moves the control by to - from, both in the control's own coordinates before the move. The
    // move event is built by hand so that it carries the held left button. The release comes at
    // (1, 1), not at the target, so the new place has to come from the move event.
    static void Drag(QWidget* control, QPoint from, QPoint to) {
        QTest::mousePress(control, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), control->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(control, &move);
        QTest::mouseRelease(control, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    }
    // ASSERT_EQ leaves this helper and not the test that called it, so the lines after a refused
    // OK still run.
    static void Ok(TObjPropDlg& dialog) {
        dialog.OkBtnClick();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }

    QTemporaryDir folder;
};

TEST_P(LocationMapTest, MapSizeIsAtLeast480x320AndTheFormStaysOnTheScreen) {
    // A stored width of 0 counts as unset and gives 800, whereas 300 x 200 is a real size and is
    // raised to the minimum of 480 x 320.
    Exec("UPDATE LOCATIONS SET MAPRIGHT=0 WHERE LOCID=101");
    EXPECT_EQ(Open(101)->mapEditor->WidthEdit->currentText(), "800");
    Exec("UPDATE LOCATIONS SET MAPRIGHT=300, MAPBOTTOM=200 WHERE LOCID=101");
    auto dialog = Open(101);
    TLocationMapEditor& editor = *dialog->mapEditor;
    EXPECT_EQ(editor.WidthEdit->currentText(), "480");
    EXPECT_EQ(editor.HeightEdit->currentText(), "320");
    EXPECT_EQ(editor.mapCanvas->size(), QSize(480, 320));

    editor.WidthEdit->setEditText("640");
    EXPECT_EQ(editor.mapCanvas->width(), 640);
    editor.WidthEdit->setEditText("300");
    EXPECT_EQ(editor.WidthEdit->currentText(), "480");
    EXPECT_EQ(editor.mapCanvas->width(), 480);
    editor.WidthEdit->setEditText("0");
    EXPECT_EQ(editor.mapCanvas->width(), 480);

    editor.WidthEdit->setEditText("1920");
    editor.HeightEdit->setEditText("1200");
    const QSize screen = dialog->screen()->size();
    EXPECT_EQ(dialog->size(), screen - QSize(4, 4));
    EXPECT_EQ(dialog->maximumSize(), screen - QSize(4, 4));
    // Scroll ranges come from the layout, so the page has to be current and shown before they can
    // be checked.
    dialog->pages->setCurrentWidget(&editor);
    qorv::testing::ShowAndSettle(*dialog, 50);
    EXPECT_GT(editor.theMap->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(editor.theMap->verticalScrollBar()->maximum(), 0);
    Ok(*dialog);
    EXPECT_EQ(Rows("SELECT MAPRIGHT, MAPBOTTOM FROM LOCATIONS WHERE LOCID=101"), QStringList{"1920|1200"});
}

TEST_P(LocationMapTest, OriginalSizeAndFitPlaceThePicture) {
    auto dialog = Open(101);
    TLocationMapEditor& editor = *dialog->mapEditor;
    EXPECT_FALSE(editor.FitBtn->isEnabled());
    ASSERT_TRUE(editor.LoadBackground(PictureFile(1000, 700)));
    EXPECT_TRUE(editor.FitBtn->isEnabled());
    // On the 800 x 600 map a larger picture starts at the corner instead of at a negative offset;
    // the smaller one is centred, (800 - 600) / 2 = 100 and (600 - 400) / 2 = 100.
    EXPECT_EQ(editor.theBck->geometry(), QRect(0, 0, 1000, 700));
    ASSERT_TRUE(editor.LoadBackground(PictureFile(600, 400, "small.png")));
    EXPECT_EQ(editor.theBck->geometry(), QRect(100, 100, 600, 400));

    ASSERT_TRUE(editor.LoadBackground(PictureFile(1600, 600, "wide.png")));
    // Fitting takes the smaller of 800 / 1600 and 600 / 600, so the picture becomes 800 x 300 and
    // sits (600 - 300) / 2 = 150 down.
    editor.FitBtnClick();
    EXPECT_EQ(editor.theBck->geometry(), QRect(0, 150, 800, 300));
    editor.ResetBtnClick();
    EXPECT_EQ(editor.theBck->geometry(), QRect(0, 0, 1600, 600));
}

TEST_P(LocationMapTest, GifIsStoredAsJpegAndDeletingThePictureStoresNone) {
    {
        auto dialog = Open(101);
        // Each load takes the next name: the first fails and must leave the picture hidden, the
        // second succeeds in the same dialog.
        ui.fileNames = {folder.filePath("missing.gif"), GifFile()};
        dialog->mapEditor->LoadBtnClick();
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_TRUE(ui.messages[0].startsWith("Loading drawing failed!\nException: "));
        EXPECT_TRUE(dialog->mapEditor->theBck->isHidden());
        dialog->mapEditor->LoadBtnClick();
        EXPECT_EQ(ui.fileDialogs.back().title, "Load map file");
        EXPECT_EQ(ui.fileDialogs.back().filter,
                  "JPG pictures (*.jpg);;GIF pictures (*.gif);;BMP pictures (*.bmp)");
        ui.colors = {QColor(255, 0, 0)};
        dialog->mapEditor->ColorBtnClick();
        EXPECT_EQ(ui.colorStarts, QList<QColor>{QColor(255, 255, 255)});
        Ok(*dialog);
    }
    // Red is the low byte of the stored colour, so (255, 0, 0) gives 255. The one-pixel picture is
    // centred with the half dropped: (800 - 1) / 2 = 399 and (600 - 1) / 2 = 299.
    EXPECT_EQ(Rows("SELECT MAPCOLOR, JPGX, JPGY, JPGWIDTH, JPGHEIGHT FROM LOCATIONS WHERE LOCID=101"),
              QStringList{"255|399|299|1|1"});
    TADOQuery query(db);
    query.SetSQL("SELECT JPGFILE FROM LOCATIONS WHERE LOCID=101");
    query.Open();
    QByteArray stored = query.Fields(0)->AsBytes();
    query.Close();
    // QBuffer reads from the array it is given and does not copy it, so the bytes must outlive it.
    // The reader then tells the format from the content.
    QBuffer buffer(&stored);
    EXPECT_EQ(QImageReader(&buffer).format(), "jpeg");
    {
        auto dialog = Open(101);
        EXPECT_FALSE(dialog->mapEditor->theBck->isHidden());
        EXPECT_EQ(dialog->mapEditor->theBck->geometry(), QRect(399, 299, 1, 1));
        dialog->mapEditor->BlankBtnClick();
        EXPECT_FALSE(dialog->mapEditor->ResetBtn->isEnabled());
        Ok(*dialog);
    }
    EXPECT_EQ(Rows("SELECT JPGWIDTH, JPGHEIGHT, JPGFILE FROM LOCATIONS WHERE LOCID=101"),
              QStringList{"0|0|<null>"});
}

TEST_P(LocationMapTest, ItemsGetLabelsByKindAndTagsByTheirMapBits) {
    // -4081 has all bits set except 4 to 11 and 4080 has just those, so bits 4 to 11 alone do not
    // give a tag a label.
    Exec("UPDATE TAGS SET DISPLAYRIGHT=-4081 WHERE TAGID=1001");
    Exec("UPDATE TAGS SET DISPLAYRIGHT=4080 WHERE TAGID=1002");
    Exec("UPDATE LOCATIONS SET MAPX=30, MAPY=500 WHERE LOCID=102");
    auto dialog = Open(101);
    EXPECT_NE(LabelOf(*dialog, TMapItem::KindTag, 1001), nullptr);
    EXPECT_EQ(LabelOf(*dialog, TMapItem::KindTag, 1002), nullptr);
    const TLocationMapModel& model = dialog->mapEditor->Model();
    QStringList kinds;
    // Neighbours of the same kind are folded into one entry. A kind split into two runs would show
    // up twice, so the comparison checks grouping as well as order.
    for (int index = 0; index < model.Count(); ++index) {
        if (kinds.isEmpty() || kinds.last() != QString::number(model.Item(index).Kind)) {
            kinds << QString::number(model.Item(index).Kind);
        }
    }
    EXPECT_EQ(kinds, (QStringList{"-1", "5", "4", "3", "2", "1"}));
    auto* chart = qobject_cast<QLabel*>(LabelOf(*dialog, TMapItem::KindChart, 201));
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->text(), " Level trend ");
    EXPECT_EQ(chart->geometry(), QRect(420, 40, 240, 160));
    EXPECT_EQ(LabelOf(*dialog, TMapItem::KindTag, 1001)->size(), QSize(142, 42));
    QWidget* location = LabelOf(*dialog, TMapItem::KindLocation, 102);
    ASSERT_NE(location, nullptr);
    // A sub-location takes its place from MAPX and MAPY, because JPGX and JPGY in its row place
    // its own picture.
    EXPECT_EQ(location->pos(), QPoint(30, 500));
}

TEST_P(LocationMapTest, DragWhileScrolledStoresMapPositions) {
    Exec("UPDATE LOCATIONS SET MAPRIGHT=1600, MAPBOTTOM=1200 WHERE LOCID=101");
    {
        auto dialog = Open(101);
        TLocationMapEditor& editor = *dialog->mapEditor;
        dialog->pages->setCurrentWidget(&editor);
        qorv::testing::ShowAndSettle(*dialog, 50);
        // setValue clamps to the current range, which is still empty until the page has been laid
        // out, so the dialog is shown first.
        editor.theMap->horizontalScrollBar()->setValue(200);
        editor.theMap->verticalScrollBar()->setValue(20);
        QWidget* chart = LabelOf(*dialog, TMapItem::KindChart, 201);
        Drag(chart, QPoint(10, 10), QPoint(40, 35));
        // The drag adds (30, 25) to the chart's (420, 40). The scroll offset of (200, 20) must not
        // enter the result.
        EXPECT_EQ(editor.XPos->text(), "450");
        EXPECT_EQ(editor.YPos->text(), "65");
        EXPECT_EQ(chart->pos(), QPoint(450, 65));
        Ok(*dialog);
    }
    EXPECT_EQ(Rows("SELECT JPGX, JPGY, WIDTH, HEIGHT FROM CHARTS WHERE CHARTID=201"),
              QStringList{"450|65|240|160"});
    auto reopened = Open(101);
    EXPECT_EQ(LabelOf(*reopened, TMapItem::KindChart, 201)->pos(), QPoint(450, 65));
}

class MapItemPositionsTest : public LocationMapTest {
protected:
    // Gives -1 for a name that is not in the grid, so callers check the result before using it as
    // a row.
    static int RowOf(TPositionsDlg& positions, const QString& name) {
        for (int row = 0; row < positions.posGrid->rowCount(); ++row) {
            if (positions.posGrid->item(row, 0)->text() == name) {
                return row;
            }
        }
        return -1;
    }
    // Setting the text of a cell raises the table's change signal as typing does, so the dialog's
    // handling runs at once. It ignores the editable flag, which Editable checks separately.
    static void Type(TPositionsDlg& positions, int row, int column, const QString& text) {
        positions.posGrid->item(row, column)->setText(text);
    }
    static bool Editable(TPositionsDlg& positions, int row, int column) {
        return positions.posGrid->item(row, column)->flags().testFlag(Qt::ItemIsEditable);
    }
};

TEST_P(MapItemPositionsTest, FractionalPositionIsKeptInTheItemAndStoredTruncated) {
    {
        auto dialog = Open(101);
        TPositionsDlg positions(dialog->mapEditor, *dialog->mapEditor);
        EXPECT_EQ(RowOf(positions, "Background"), -1);
        const int row = RowOf(positions, "Chart: Level trend");
        ASSERT_GE(row, 0);
        Type(positions, row, TPositionsDlg::kXColumn, EditNumberText(12.5));
        const int index = ItemIndex(*dialog, TMapItem::KindChart, 201);
        // The model keeps 12.5 while the label stands on whole pixels. Storing drops the fraction
        // too, so the reopened chart is at 12.
        EXPECT_EQ(dialog->mapEditor->Model().Item(index).X, 12.5);
        EXPECT_EQ(LabelOf(*dialog, TMapItem::KindChart, 201)->pos(), QPoint(12, 40));
        Type(positions, row, TPositionsDlg::kWidthColumn, "300");
        EXPECT_EQ(LabelOf(*dialog, TMapItem::KindChart, 201)->size(), QSize(300, 160));
        Ok(*dialog);
    }
    EXPECT_EQ(Rows("SELECT JPGX, JPGY, WIDTH FROM CHARTS WHERE CHARTID=201"), QStringList{"12|40|300"});
    auto reopened = Open(101);
    EXPECT_EQ(LabelOf(*reopened, TMapItem::KindChart, 201)->pos(), QPoint(12, 40));
}

TEST_P(MapItemPositionsTest, AnEntryThatIsNoNumberShowsTheKeptValueAndSaysWhy) {
    auto dialog = Open(101);
    TLocationMapEditor& editor = *dialog->mapEditor;
    ASSERT_TRUE(editor.LoadBackground(PictureFile(200, 100)));
    TPositionsDlg positions(&editor, editor);
    EXPECT_EQ(RowOf(positions, "Background"), 0);
    const int tag = RowOf(positions, "Tag: Level");
    ASSERT_GE(tag, 0);
    EXPECT_FALSE(Editable(positions, tag, TPositionsDlg::kWidthColumn));
    EXPECT_FALSE(Editable(positions, tag, TPositionsDlg::kHeightColumn));
    EXPECT_TRUE(Editable(positions, tag, TPositionsDlg::kXColumn));
    EXPECT_FALSE(Editable(positions, tag, TPositionsDlg::kNameColumn));
    const int report = RowOf(positions, "Report: Shift report");
    ASSERT_GE(report, 0);
    EXPECT_TRUE(Editable(positions, report, TPositionsDlg::kHeightColumn));

    QWidget* label = LabelOf(*dialog, TMapItem::KindReport, 301);
    const TMapItem& item = editor.Model().Item(ItemIndex(*dialog, TMapItem::KindReport, 301));
    ui.messages.clear();
    Type(positions, report, TPositionsDlg::kWidthColumn, "12.5");
    EXPECT_EQ(positions.posGrid->item(report, TPositionsDlg::kWidthColumn)->text(), "240");
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages.last(), "'12.5' is not a number: the Width stays 240.");
    Type(positions, report, TPositionsDlg::kXColumn, "abc");
    EXPECT_EQ(positions.posGrid->item(report, TPositionsDlg::kXColumn)->text(), EditNumberText(420));
    EXPECT_EQ(item.X, 420);
    // Two refusals, two messages: putting the kept value back changes the cell again but must not
    // bring a message of its own.
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(ui.messages.last(), "'abc' is not a number: the X Position stays 420.");
    Type(positions, report, TPositionsDlg::kXColumn, "77");
    EXPECT_EQ(item.X, 77);
    EXPECT_EQ(label->geometry(), QRect(77, 230, 240, 150)) << "the grid, the item and its control agree";
    EXPECT_EQ(ui.messages.size(), 2);
}

// The whole editing round: a GIF background fitted, a tag label and the picture dragged
// while the map is scrolled, an exact position typed for the chart; the map reopens
// as it was left.
TEST_P(LocationMapTest, EditedMapIsStoredAndReopensAsItWasShown) {
    Exec("UPDATE LOCATIONS SET MAPRIGHT=1600, MAPBOTTOM=1200 WHERE LOCID=101");
    Exec("UPDATE TAGS SET JPGX=350, JPGY=150 WHERE TAGID=1001");
    {
        auto dialog = Open(101);
        TLocationMapEditor& editor = *dialog->mapEditor;
        qorv::testing::ShowAndSettle(*dialog, 50);
        SaveScreenshot(*dialog, "location_properties_page");
        dialog->pages->setCurrentWidget(&editor);
        qorv::testing::ShowAndSettle(*dialog, 50);
        ui.fileNames = {GifFile()};
        editor.LoadBtnClick();
        editor.FitBtnClick();
        // One pixel scales to 1200 x 1200, the smaller side of the map, and is centred at (1600 -
        // 1200) / 2 = 200.
        EXPECT_EQ(editor.theBck->geometry(), QRect(200, 0, 1200, 1200));
        editor.theMap->horizontalScrollBar()->setValue(300);
        editor.theMap->verticalScrollBar()->setValue(100);
        // The tag goes from (350, 150) by (20, 10) to (370, 160), and the picture from (200, 0) by
        // (10, 20) to (210, 20).
        Drag(LabelOf(*dialog, TMapItem::KindTag, 1001), QPoint(5, 5), QPoint(25, 15));
        Drag(editor.theBck, QPoint(400, 400), QPoint(410, 420));
        EXPECT_EQ(editor.theBck->pos(), QPoint(210, 20));
        qorv::testing::ShowAndSettle(*dialog, 50);
        SaveScreenshot(*dialog, "location_map_page");
        {
            TPositionsDlg positions(&editor, editor);
            // RowOf belongs to the derived fixture, so the search is repeated here.
            const int chart = [&] {
                for (int row = 0; row < positions.posGrid->rowCount(); ++row) {
                    if (positions.posGrid->item(row, 0)->text() == "Chart: Level trend") {
                        return row;
                    }
                }
                return -1;
            }();
            ASSERT_GE(chart, 0);
            EXPECT_EQ(positions.posGrid->item(0, 0)->text(), "Background");
            positions.posGrid->item(chart, TPositionsDlg::kYColumn)->setText("33");
            positions.posGrid->item(chart, TPositionsDlg::kXColumn)->setText(EditNumberText(12.5));
            qorv::testing::ShowAndSettle(positions, 50);
            SaveScreenshot(positions, "map_item_positions_dialog");
        }
        Ok(*dialog);
    }
    EXPECT_EQ(
        Rows("SELECT MAPRIGHT, MAPBOTTOM, JPGX, JPGY, JPGWIDTH, JPGHEIGHT FROM LOCATIONS WHERE LOCID=101"),
        QStringList{"1600|1200|210|20|1200|1200"});
    EXPECT_EQ(Rows("SELECT JPGX, JPGY FROM TAGS WHERE TAGID=1001"), QStringList{"370|160"});
    EXPECT_EQ(Rows("SELECT JPGX, JPGY FROM CHARTS WHERE CHARTID=201"), QStringList{"12|33"});
    auto reopened = Open(101);
    EXPECT_EQ(reopened->mapEditor->theBck->geometry(), QRect(210, 20, 1200, 1200));
    EXPECT_EQ(LabelOf(*reopened, TMapItem::KindTag, 1001)->pos(), QPoint(370, 160));
    EXPECT_EQ(LabelOf(*reopened, TMapItem::KindChart, 201)->pos(), QPoint(12, 33));
}

QORV_INSTANTIATE_DATABASE_TEST(LocationMapTest);
// A derived fixture is a suite of its own and is not covered by the instantiation of its base.
QORV_INSTANTIATE_DATABASE_TEST(MapItemPositionsTest);

}  // namespace
