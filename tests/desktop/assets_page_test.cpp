/*
 * Drives the Assets page through a real main window on a test database. Most tests store asset
 * rows first, then open the window as administrator or viewer, because the page lists what it
 * finds when it opens. They then focus rows or run menu commands and compare three things: the ids
 * in the grid, the file extracted for display and the rows in the table. Questions and file
 * choices are answered from the fixture's ui object, which must be filled before the command that
 * asks. Loading and reading a page in the web engine is asynchronous, so those checks run the
 * event loop while they wait.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cmath>
#include <memory>
#include <optional>

#include "datastore/sql/connection.h"
#include "desktop/content/assets/asset_file.h"
#include "desktop/content/assets/assets_page.h"
#include "desktop/content/common/content_grid.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/pages/view/page_view.h"
#include "reportengine/package/content_extension.h"
#include "tests/desktop/content_page_test.h"

namespace {

using namespace qorv::testing;

// A file that cannot be opened reads as empty, so comparing with a non-empty text also proves that
// the file exists.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray JpegBytes() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return buffer.data();
}

QByteArray PdfBytes() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 100), QStringLiteral("manual"));
    // Ending the painter finishes the PDF document; bytes taken from the buffer earlier would be
    // incomplete.
    painter.end();
    return buffer.data();
}

// Runs the event loop until the condition holds or 20 s passed.
bool Until(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(20000);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Asked once more, because the last round of events may have met the condition just as the
    // time ran out.
    return condition();
}

// The shown page's text, as the engine reads it (the page's own script may be off).
QString PageText(TPageView& view) {
    // The engine may answer after the wait below has given up and this function has returned.
    // Sharing the result keeps it alive for that late callback, where a local variable would be
    // gone.
    auto text = std::make_shared<std::optional<QString>>();
    view.Browser()->page()->toPlainText([text](const QString& plain) { *text = plain; });
    Until([text] { return text->has_value(); });
    // No answer in time and a page without text both give an empty string.
    return text->value_or(QString());
}

// Binds the shared window fixture to the Assets page and its grid, so the tests deal only in asset
// ids.
class AssetsPageTest : public ContentPageTest {
protected:
    std::unique_ptr<TVardelMainForm> Open(const QString& user, const QString& password, int location = 101) {
        auto form = ContentPageTest::Open(user, password, TContentPage::Assets, location);
        // Each call points the page member at the newest window, so a test that opens two windows
        // sees only the later one through it.
        page = form->findChild<TAssetsPage*>();
        return form;
    }
    std::unique_ptr<TVardelMainForm> OpenAdministrator(int location = 101) {
        return Open(fixture.administratorName, fixture.administratorPassword, location);
    }
    QList<int> Ids(TVardelMainForm& form) { return ContentPageTest::Ids(form.assetsGrid); }
    void Focus(TVardelMainForm& form, int assetId) { ContentPageTest::Focus(form.assetsGrid, assetId); }

    // Belongs to the window that Open returned: null before the first call and dangling once that
    // window is destroyed.
    TAssetsPage* page = nullptr;
};

TEST_P(AssetsPageTest, ListingFollowsModePeriodAndRole) {
    // The first time lies three days before yesterday, outside the shown period; the second is
    // noon yesterday, inside it.
    const TDateTime before = yesterday - 3, inside = yesterday + 0.5;
    // The last two columns say who must see the row. Row 204 differs from 203 only in its time and
    // is hidden even from the administrator, while 206 differs from 201 only in its right and is
    // hidden only from the viewer.
    const struct {
        int id, mode, right;
        TDateTime time;
        bool administrator, viewer;
    } cases[] = {
        {201, 0, 15, before, true, true},   // listed whatever its time
        {202, 1, 15, before, true, false},  // shown on the map: administrators only
        {203, 2, 15, inside, true, true},   // listed in its period
        {204, 2, 15, before, false, false}, // ... and only then
        {205, 3, 15, before, true, false},
        {206, 0, 8, before, true, false},   // the role lacks the display right
        {207, 4, 15, yesterday + 1, false, false},  // the period's end is excluded
    };
    // Filled in ascending id order; the comparison of lists below therefore checks the grid's
    // order as well as its content.
    QList<int> administrator, viewer;
    for (const auto& c : cases) {
        AddAssetRow(db, c.id, 101, c.id, QStringLiteral("asset %1").arg(c.id), "text/plain", "x", c.mode, c.right,
                    c.time);
        if (c.administrator) administrator << c.id;
        if (c.viewer) viewer << c.id;
    }
    {
        // The braces close this window before the viewer's opens, so the second listing starts
        // afresh.
        auto form = OpenAdministrator();
        EXPECT_EQ(Ids(*form), administrator);
    }
    {
        auto form = Open(fixture.viewerName, fixture.viewerPassword);
        EXPECT_EQ(Ids(*form), viewer);
    }
    // With this right on the location the viewer sees no asset, whatever right the rows carry.
    db->Execute("UPDATE LOCATIONUSERS SET ACCESSRIGHT=5 WHERE LOCID=101");
    auto excluded = Open(fixture.viewerName, fixture.viewerPassword);
    EXPECT_TRUE(Ids(*excluded).isEmpty());
}

TEST_P(AssetsPageTest, ExtractionTakesDataAndTypeThroughTheLink) {
    QTemporaryDir folder;
    AddAssetRow(db, 210, 101, 210, "manual", "application/pdf", "%PDF-1.4 manual");
    // Row 211 links to 210 and carries a different type and no data, so a PDF can only come from
    // following the link.
    AddAssetRow(db, 211, 101, 210, "copy", "image/png", QByteArray());
    AddAssetRow(db, 212, 101, 212, "odd", "application/x-unmapped", "odd bytes");
    QString error;
    // The extension in the given name is only a placeholder: the one belonging to the linked
    // asset's type replaces it.
    const QString pdf = ExtractAssetFile(db, 211, folder.filePath("assB.*"), error);
    EXPECT_EQ(pdf, folder.filePath("assB" + ContentTypeExtension(db, "application/pdf")));
    EXPECT_EQ(ReadBytes(pdf), "%PDF-1.4 manual");
    // Passing the earlier PDF name checks that an old extension is removed; a type without a known
    // extension leaves the bare name.
    const QString bare = ExtractAssetFile(db, 212, pdf, error);
    EXPECT_EQ(bare, folder.filePath("assB"));
    EXPECT_EQ(ReadBytes(bare), "odd bytes");
    EXPECT_EQ(ExtractAssetFile(db, 999, bare, error), bare);  // no row: the name stays, nothing written
    EXPECT_TRUE(error.isEmpty());

    // The page shows the first asset in the B file, the next in C.
    auto form = OpenAdministrator();
    EXPECT_EQ(page->ShownFile(), form->assetFiles[1]);
    EXPECT_TRUE(page->ShownFile().endsWith("assB" + ContentTypeExtension(db, "application/pdf")));
    EXPECT_FALSE(form->AssetPanel->isHidden());
    EXPECT_EQ(ReadBytes(page->ShownFile()), "%PDF-1.4 manual");
    Focus(*form, 212);
    EXPECT_TRUE(page->ShownFile().endsWith("assC"));
}

TEST_P(AssetsPageTest, ImportGivesTheFirstIdAndCutsTheName) {
    QTemporaryDir folder;
    // 70 letters and ".txt" make 74 characters. The table keeps the first 64, which cuts off the
    // extension, while the grid shows the whole name. The type must therefore come from the full
    // file name.
    const QString name = QString(70, QLatin1Char('n')) + ".txt";
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("imported text");
    file.close();
    auto form = OpenAdministrator();
    // Stands in for the user's choice in the file dialog and has to be set before the command
    // runs.
    ui.fileNames = {file.fileName()};
    form->RunCommand("AssetNewMenu");
    ASSERT_EQ(Ids(*form), QList<int>{1});
    EXPECT_EQ(form->assetsGrid->currentItem()->text(1), name);
    EXPECT_EQ(ValueOf(db, "SELECT ASSETNAME FROM DIGITALASSETS WHERE ASSETID=1").toString(), name.left(64));
    // An imported asset links to itself, which marks it as the holder of its own data.
    EXPECT_EQ(ValueOf(db, "SELECT LINKID FROM DIGITALASSETS WHERE ASSETID=1").toInt(), 1);
    EXPECT_EQ(ValueOf(db, "SELECT CONTENTTYPE FROM DIGITALASSETS WHERE ASSETID=1").toString(), "text/plain");
    EXPECT_EQ(ReadBytes(page->ShownFile()), "imported text");
}

// A link to an endless device claims size 0: the read stops at the limit.
TEST_P(AssetsPageTest, ImportOfAnEndlessFileStopsAtTheLimit) {
    QTemporaryDir folder;
    const QString endless = folder.filePath("endless.bin");
    // Needs a system with symbolic links and /dev/zero; elsewhere the test stops here.
    ASSERT_TRUE(QFile::link("/dev/zero", endless));
    auto form = OpenAdministrator();
    ui.fileNames = {endless};
    form->RunCommand("AssetNewMenu");
    // A refused import leaves nothing half done, neither a line in the grid nor a row in the
    // table.
    EXPECT_TRUE(Ids(*form).isEmpty());
    EXPECT_EQ(ValueOf(db, "SELECT COUNT(*) FROM DIGITALASSETS").toInt(), 0);
    EXPECT_TRUE(form->StatusLabel->text().contains(endless + " is larger than 256 MiB"))
        << qPrintable(form->StatusLabel->text());
}

TEST_P(AssetsPageTest, CloneSharesTheDataAndDeleteForGoodWaitsForItsCopies) {
    AddAssetRow(db, 220, 101, 220, "shared", "text/plain", "shared bytes");
    AddAssetRow(db, 222, 101, 222, "alone", "text/plain", "alone bytes");
    auto form = OpenAdministrator();
    Focus(*form, 220);
    form->RunCommand("AssetCloneMenu");
    // The clone gets the highest id plus one, 222 + 1 = 223, and not the free number 221.
    ASSERT_EQ(Ids(*form), (QList<int>{220, 222, 223}));
    EXPECT_EQ(form->assetsGrid->currentItem()->text(1), "Clone of: shared");
    // The clone stores a link to 220 instead of a second copy of the bytes, which is why 220
    // cannot be removed for good later.
    EXPECT_EQ(ValueOf(db, "SELECT LINKID FROM DIGITALASSETS WHERE ASSETID=223").toInt(), 220);
    EXPECT_EQ(ReadBytes(page->ShownFile()), "shared bytes");

    for (int id : {220, 222}) {
        Focus(*form, id);
        form->RunCommand("AssetDelMenu");
    }
    // Deleting from a location only moves the asset to the deleted items, so nothing is asked.
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_EQ(Ids(*form), QList<int>{223});
    form->NavTree->setCurrentItem(form->deletedItemsNode);
    ASSERT_EQ(Ids(*form), (QList<int>{220, 222}));
    // Deleting among the deleted items is final and asks first, so one answer is queued for each
    // of the two assets.
    ui.answers = {true, true};
    Focus(*form, 220);
    form->RunCommand("AssetDelMenu");
    // Despite the confirmation 220 stays, because clone 223 still reads its data through the link.
    // Asset 222 below has no such copy and goes.
    EXPECT_EQ(Ids(*form), (QList<int>{220, 222}));
    EXPECT_TRUE(form->StatusLabel->text().contains("other assets show its data")) << form->StatusLabel->text().toStdString();
    EXPECT_EQ(ValueOf(db, "SELECT COUNT(*) FROM DIGITALASSETS WHERE ASSETID=220").toInt(), 1);
    Focus(*form, 222);
    form->RunCommand("AssetDelMenu");
    EXPECT_EQ(Ids(*form), QList<int>{220});
    EXPECT_EQ(ValueOf(db, "SELECT COUNT(*) FROM DIGITALASSETS WHERE ASSETID=222").toInt(), 0);

    form->resize(1000, 700);
    form->show();
    // Saving an image does not create missing folders.
    QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
    form->grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/assets_page.png"));
}

TEST_P(AssetsPageTest, AssetsShowWithoutScriptAndWhatCannotBeShownIsSaid) {
    AddAssetRow(db, 240, 101, 240, "photo", "image/jpeg", JpegBytes());
    AddAssetRow(db, 241, 101, 241, "manual", "application/pdf", PdfBytes());
    // The page would rename itself and copy a local file into its title.
    AddAssetRow(db, 242, 101, 242, "page", "text/html",
                "<html><head><title>before</title></head><body>page<script>document.title = 'changed';\n"
                "var x = new XMLHttpRequest(); x.onload = function () { document.title = x.responseText; };\n"
                "x.open('GET', 'file:///etc/hostname'); x.send();</script></body></html>");
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    AddAssetRow(db, 243, 101, 243, "blob", "application/x-unmapped", QByteArray("\x00\x01\x02binary\x00", 10));
    auto form = OpenAdministrator();
    TPageView* view = TPageView::Of(form->AssetBrowser);
    ASSERT_NE(view, nullptr);
    form->resize(1000, 700);
    form->show();
    // Loading runs in the background; without this wait the next focus change could overtake the
    // photo.
    ASSERT_TRUE(view->WaitUntilLoaded(60000));

    // After the photo the PDF is shown in the engine's viewer.
    Focus(*form, 241);
    EXPECT_TRUE(view->WaitUntilLoaded(60000));
    EXPECT_EQ(view->Browser()->url(), QUrl::fromLocalFile(page->ShownFile()));
    EXPECT_FALSE(PageText(*view).contains("cannot be shown"));
    Screenshot(*form, "assets_page_pdf.png");

    Focus(*form, 242);
    ASSERT_TRUE(view->WaitUntilLoaded(60000));
    QElapsedTimer settle;
    settle.start();
    // The condition looks only at the clock: it gives a script half a second to change the title.
    // Checking at once would pass even if scripts were running.
    Until([&] { return settle.elapsed() > 500; });
    EXPECT_EQ(view->Browser()->title(), "before");

    // Bytes the engine would only download: the pane says so instead of keeping the page.
    Focus(*form, 243);
    // The notice replaces the old page at some later moment, so the text is read again until it
    // appears.
    EXPECT_TRUE(Until([&] { return PageText(*view).contains("The asset \"blob\" cannot be shown here"); }))
        << PageText(*view).toStdString();
}

TEST_P(AssetsPageTest, TheOrderMadeWithCtrlUpSurvivesAReload) {
    // Imported rows are numbered by their ids.
    for (int id : {301, 302, 303}) {
        AddAssetRow(db, id, 101, id, QStringLiteral("asset %1").arg(id), "text/plain", "x");
    }
    auto form = OpenAdministrator();
    Focus(*form, 303);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::ControlModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Up, Qt::ControlModifier);
    QCoreApplication::sendEvent(form->assetsGrid, &press);
    QCoreApplication::sendEvent(form->assetsGrid, &release);
    // One step up puts 303 between the other two, not at the top.
    ASSERT_EQ(Ids(*form), (QList<int>{301, 303, 302}));
    // Going to another location and back fills the grid from the database again, so the order
    // holds only if the key press stored it.
    form->NavTree->setCurrentItem(form->hooks.FindLocationNode(102));
    form->NavTree->setCurrentItem(form->hooks.FindLocationNode(101));
    EXPECT_EQ(Ids(*form), (QList<int>{301, 303, 302}));
}

// Parameterised tests run only when they are instantiated; without this line none of the tests
// above would be executed.
QORV_INSTANTIATE_DATABASE_TEST(AssetsPageTest);

}  // namespace
