/*
 * Checks the asset properties dialog, the model behind it and its preview page. A typical case
 * loads an asset through TAssetProperties or TAssetPropDlg, changes it, saves, and then reads the
 * database rows or extracted files, so the result is not judged by the object that wrote it. Much
 * of it turns on LINKID: asset 602 holds no data and shows that of 601. Questions and file dialogs
 * are answered from the queues of ui, which must be filled before the click that uses them. The
 * preview cases run a web engine, and the last case follows the whole path through the main window
 * to the Map page.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>
#include <optional>

#include "desktop/content/assets/asset_file.h"
#include "desktop/content/common/content_grid.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/map/map_page.h"
#include "desktop/map/page/map_page_text.h"
#include "desktop/pages/view/page_view.h"
#include "desktop/tagconfig/assets/asset_display_rights.h"
#include "desktop/tagconfig/assets/asset_preview.h"
#include "desktop/tagconfig/assets/asset_prop_dlg.h"
#include "desktop/tagconfig/assets/asset_properties.h"
#include "reportengine/package/content_extension.h"
#include "tests/desktop/content_rows.h"
#include "tests/desktop/support/page_window_test.h"
#include "tests/desktop/support/tagconfig_asset_fixture.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"

namespace {

using qorv::testing::AssetFixtureJpeg;
using qorv::testing::TagConfigTest;

// A file that cannot be opened gives empty bytes, the same as an empty file, so comparing with
// non-empty expected content also proves that the file exists.
QByteArray AssetTestFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An existing file is truncated. A short write counts as failure because the number of bytes
// written is compared with the size.
bool AssetTestWriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs a script in the view's page and waits for its answer. The page's own script is
// off; the test's runs in a world of its own.
QVariant AssetTestInPage(TPageView& view, const QString& script) {
    // The callback may arrive after this function has given up, so it shares ownership of the
    // answer instead of pointing at a local. The outer optional separates "no answer yet" from an
    // answer that is itself an invalid QVariant.
    auto answer = std::make_shared<std::optional<QVariant>>();
    view.Browser()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                          [answer](const QVariant& value) { *answer = value; });
    QDeadlineTimer deadline(20000);
    while (!answer->has_value() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // After 20 seconds without an answer the result is an invalid QVariant, whose toInt() is 0.
    return answer->value_or(QVariant());
}

class AssetPropertiesTest : public TagConfigTest {
protected:
    void SetUp() override {
        TagConfigTest::SetUp();
        // Set after the base set-up, so that this test's own folder is the one in force when the
        // test body runs.
        SetWorkFolder(workFolder.path());
    }
    void TearDown() override {
        // The folder is let go while it still exists: workFolder is a member and is deleted only
        // when the test object is destroyed.
        SetWorkFolder(QString());
        TagConfigTest::TearDown();
    }
    // The * stands for the extension of the asset's content type, which Load fills in. A type
    // without an extension leaves plain "assdata", with no dot.
    QString DataFileName() const { return workFolder.filePath(BaseName + QStringLiteral("assdata.*")); }
    // A file to import, in a folder of the test's own.
    QString ImportFile(const QString& name, const QByteArray& bytes) {
        const QString path = files.filePath(name);
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns a string.
        EXPECT_TRUE(AssetTestWriteFile(path, bytes));
        return path;
    }
    void AddAsset(int id, int location, int link, const QString& type, const QByteArray& data) {
        qorv::testing::AddAssetRow(db, id, location, link, QStringLiteral("asset %1").arg(id), type, data);
    }
    // Reads the asset's own column without following LINKID, so a sharing asset gives empty bytes
    // here while SeenData gives the data of its source. A missing row gives empty bytes too.
    QByteArray StoredData(int assetId) {
        TADOQuery query(db);
        query.SetSQL(QStringLiteral("SELECT ASSETDATA FROM DIGITALASSETS WHERE ASSETID=%1").arg(assetId));
        query.Open();
        return query.Eof() ? QByteArray() : query.Fields(0)->AsBytes();
    }
    // The data another reader (the Assets page, the Map page) sees for the asset.
    QByteArray SeenData(int assetId) {
        QString error;
        const QString file =
            ExtractAssetFile(db, assetId, files.filePath(QStringLiteral("seen%1.*").arg(assetId)), error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return AssetTestFileBytes(file);
    }

    QTemporaryDir workFolder;
    QTemporaryDir files;
};

TEST_P(AssetPropertiesTest, LimitedRightsKeepTheSupervisorsRight) {
    // The order matters, since both passes work on the same row. With limited rights the unchecked
    // Supervisors box is ignored and 15 stays; the second pass starts from that 15 and clears the
    // bit of row 3, which is 4, leaving 11. In the other order the limited pass would find 11 and
    // keep it.
    for (const bool limited : {true, false}) {
        QString name = QStringLiteral("untouched"), description;
        {
            TAssetPropDlg dialog(nullptr, db, 601, 101, &name, &description, limited);
            ASSERT_EQ(dialog.DispBox->item(3)->text(), "Supervisors");
            dialog.DispBox->item(3)->setCheckState(Qt::Unchecked);
            dialog.nameEdit->setText(QStringLiteral("Photo %1").arg(limited));
            dialog.OkBtnClick();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
        EXPECT_EQ(Rows("SELECT DISPLAYRIGHT FROM DIGITALASSETS WHERE ASSETID=601"),
                  QStringList{limited ? "15" : "11"});
        EXPECT_EQ(name, QStringLiteral("Photo %1").arg(limited));
        EXPECT_EQ(description, "about");
    }
}

TEST_P(AssetPropertiesTest, AnybodyChecksTheGroupsButNotPasserBy) {
    // Rows 1 to 4 are the groups with bits 0x01 to 0x08, row 5 is 0x10, and rows 0 and 6 set or
    // clear several at once. Unchecking row 3 in 0x1F takes away 0x04 and gives 0x1B.
    const struct {
        int bits, row;
        bool checked;
        int after;
    } cases[] = {
        {0x00, 0, true, 0x0F},  // "Anybody"
        {0x10, 0, true, 0x0F},  // ... also clears "Passer-by"
        {0x1F, 6, true, 0x00},  // "Nobody"
        {0x0F, 5, true, 0x1F},  // "Passer-by" alone
        {0x1F, 3, false, 0x1B},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AssetRightsAfterCheck(c.bits, c.row, c.checked), c.after) << c.bits << " row " << c.row;
    }
    // The same rule is checked in the dialog itself: 16 is 0x10, so it opens with only "Passer-by"
    // set, and checking row 0 must update the other boxes at once, before anything is saved.
    Exec("UPDATE DIGITALASSETS SET DISPLAYRIGHT=16 WHERE ASSETID=601");
    TAssetPropDlg dialog(nullptr, db, 601, 101, nullptr, nullptr, false);
    ASSERT_EQ(dialog.DispBox->item(5)->text(), "Passer-by");
    EXPECT_EQ(dialog.DispBox->item(5)->checkState(), Qt::Checked);
    dialog.DispBox->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(dialog.DispBox->item(5)->checkState(), Qt::Unchecked);
    for (int group = 1; group <= 4; ++group) {
        EXPECT_EQ(dialog.DispBox->item(group)->checkState(), Qt::Checked) << group;
    }
}

TEST_P(AssetPropertiesTest, ALinkIdBelowOneIsTheAssetsOwn) {
    for (const int link : {0, -3}) {
        // Both passes use id 610, so the row of the pass before is removed first.
        Exec("DELETE FROM DIGITALASSETS WHERE ASSETID=610");
        AddAsset(610, 101, link, QStringLiteral("text/plain"), "own text");
        TAssetProperties properties(db, 610, false);
        QString error;
        ASSERT_TRUE(properties.Load(DataFileName(), &error)) << error.toStdString();
        EXPECT_EQ(properties.LinkId(), 610);
        EXPECT_FALSE(properties.LinkNote().shown);
        EXPECT_EQ(AssetTestFileBytes(properties.DataFile()), "own text");
        // Saving the loaded values unchanged is enough to replace the stored 0 or -3 with the
        // asset's own id.
        ASSERT_TRUE(properties.Save(properties.Loaded(), &error)) << error.toStdString();
        EXPECT_EQ(Rows("SELECT LINKID FROM DIGITALASSETS WHERE ASSETID=610"), QStringList{"610"}) << link;
    }
}

TEST_P(AssetPropertiesTest, TheSharingNoteNamesSourceOrFirstSharer) {
    // Seen from the borrowing side, the note names the source and offers to unshare. The type and
    // the data file also come from following the link, as 602 has no bytes of its own.
    TAssetProperties shared(db, 602, false);
    QString error;
    ASSERT_TRUE(shared.Load(DataFileName(), &error)) << error.toStdString();
    EXPECT_TRUE(shared.LinkNote().shown);
    EXPECT_TRUE(shared.LinkNote().unshareOffered);
    EXPECT_EQ(shared.LinkNote().caption, "This asset is cloned, sharing its asset data with ");
    EXPECT_EQ(shared.LinkNote().label, "Site photo (ID:601@Plant North)");
    EXPECT_EQ(shared.ContentType(), "image/jpeg");
    EXPECT_EQ(AssetTestFileBytes(shared.DataFile()), AssetFixtureJpeg());

    // Seen from the source, the note names a sharer and offers nothing to unshare, because the
    // data already belongs to 601.
    TAssetProperties source(db, 601, false);
    ASSERT_TRUE(source.Load(DataFileName(), &error)) << error.toStdString();
    EXPECT_TRUE(source.LinkNote().shown);
    EXPECT_FALSE(source.LinkNote().unshareOffered);
    EXPECT_EQ(source.LinkNote().caption, "This original asset shares its asset data with a/o ");
    EXPECT_EQ(source.LinkNote().label, "Site photo (pump) (ID:602@Pump station)");

    TAssetPropDlg dialog(nullptr, db, 602, 102, nullptr, nullptr, false);
    // The dialog is never shown, so isVisible() would be false for all its children; isHidden()
    // tells whether a widget was hidden explicitly.
    EXPECT_FALSE(dialog.LinkGroup->isHidden());
    EXPECT_FALSE(dialog.UnlinkBtn->isHidden());
    EXPECT_EQ(dialog.LinkLab->text(), "Site photo (ID:601@Plant North)");
}

TEST_P(AssetPropertiesTest, ImportIntoASharedAssetChangesItsSourceForEverySharer) {
    // A second sharer is added so that the case covers an asset which neither did the import nor
    // owns the data.
    AddAsset(604, 103, 601, QStringLiteral("image/jpeg"), QByteArray());
    // The size differs from the fixture's 64 x 48, so a reader that still got the old picture
    // would fail the comparison.
    const QByteArray bigger = AssetFixtureJpeg(320, 240);
    TAssetProperties properties(db, 602, false);
    QString error;
    ASSERT_TRUE(properties.Load(DataFileName(), &error)) << error.toStdString();
    ASSERT_TRUE(properties.Import(ImportFile(QStringLiteral("new photo.jpg"), bigger), &error));
    ASSERT_TRUE(properties.Save(properties.Loaded(), &error)) << error.toStdString();
    for (int asset : {601, 602, 604}) {
        EXPECT_EQ(SeenData(asset), bigger) << asset;
    }
    // The import went through the link: 602 still points at 601 and its own data column is still
    // empty.
    EXPECT_EQ(Rows("SELECT LINKID FROM DIGITALASSETS WHERE ASSETID=602"), QStringList{"601"});
    EXPECT_TRUE(StoredData(602).isEmpty());
}

TEST_P(AssetPropertiesTest, UnshareGivesTheAssetTheSharedDataAsItsOwn) {
    const QByteArray original = AssetFixtureJpeg();
    {
        TAssetProperties properties(db, 602, false);
        QString error;
        ASSERT_TRUE(properties.Load(DataFileName(), &error)) << error.toStdString();
        // Unshare comes between Load and Save: Load has fetched the shared bytes, and Save then
        // writes them to 602's own row together with the new LINKID.
        properties.Unshare();
        ASSERT_TRUE(properties.Save(properties.Loaded(), &error)) << error.toStdString();
    }
    EXPECT_EQ(Rows("SELECT LINKID, CONTENTTYPE FROM DIGITALASSETS WHERE ASSETID=602"),
              QStringList{"602|image/jpeg"});
    EXPECT_EQ(StoredData(602), original);

    // From now on an import changes the asset alone.
    TAssetProperties properties(db, 602, false);
    // A fresh object loads the asset again, so the missing note reflects the stored row and not
    // the state left by Unshare.
    QString error;
    ASSERT_TRUE(properties.Load(DataFileName(), &error)) << error.toStdString();
    EXPECT_FALSE(properties.LinkNote().shown);
    ASSERT_TRUE(properties.Import(ImportFile(QStringLiteral("other.jpg"), "other bytes"), &error));
    ASSERT_TRUE(properties.Save(properties.Loaded(), &error)) << error.toStdString();
    EXPECT_EQ(SeenData(602), "other bytes");
    // The source must keep its old picture; if 602 were still linked, the import would have
    // overwritten it.
    EXPECT_EQ(SeenData(601), original);
}

TEST_P(AssetPropertiesTest, UnshareInTheDialogAsksFirst) {
    TAssetPropDlg dialog(nullptr, db, 602, 102, nullptr, nullptr, false);
    // With No the dialog must stay as it was: the group still shows and the link still leads to
    // 601.
    ui.answers = {false};
    dialog.UnlinkBtnClick();
    EXPECT_EQ(ui.questions, QStringList{"Do you really want to unshare the asset data with its original?"});
    EXPECT_FALSE(dialog.LinkGroup->isHidden());
    EXPECT_EQ(dialog.Properties().LinkId(), 601);
    ui.answers = {true};
    dialog.UnlinkBtnClick();
    EXPECT_TRUE(dialog.LinkGroup->isHidden());
    EXPECT_EQ(dialog.Properties().LinkId(), 602);
    // The borrowed bytes now count as new data, because they have yet to be written to 602's own
    // row.
    EXPECT_TRUE(dialog.Properties().HasNewData());
}

TEST_P(AssetPropertiesTest, ImportTakesTheTypeOfTheFilesExtension) {
    const struct {
        const char* file;
        const char* storedType;
    } cases[] = {
        {"manual.pdf", "application/pdf"}, {"no extension", "image/jpeg"},  // the old type stays
    };
    for (const auto& c : cases) {
        // The first case stores application/pdf in 601, so the type is reset for each case;
        // otherwise the file without an extension would find the PDF type as the old one.
        Exec("UPDATE DIGITALASSETS SET CONTENTTYPE='image/jpeg' WHERE ASSETID=601");
        TAssetProperties properties(db, 601, false);
        QString error;
        ASSERT_TRUE(properties.Load(DataFileName(), &error)) << error.toStdString();
        ASSERT_TRUE(properties.Import(ImportFile(QLatin1String(c.file), "%PDF-1.4 imported"), &error));
        ASSERT_TRUE(properties.Save(properties.Loaded(), &error)) << error.toStdString();
        // The import replaces the type of 601 only. The sharing asset 602 keeps the type in its
        // own row, and ORDER BY puts 601 first in the list.
        EXPECT_EQ(Rows("SELECT CONTENTTYPE FROM DIGITALASSETS WHERE ASSETID IN (601, 602) ORDER BY ASSETID"),
                  (QStringList{c.storedType, "image/jpeg"}))
            << c.file;
        EXPECT_EQ(StoredData(601), "%PDF-1.4 imported");
    }
}

TEST_P(AssetPropertiesTest, CancelAfterAnImportChangesNothing) {
    const QStringList before =
        Rows("SELECT ASSETNAME, CONTENTTYPE, DISPLAYMODE FROM DIGITALASSETS WHERE ASSETID=601");
    {
        TAssetPropDlg dialog(nullptr, db, 601, 101, nullptr, nullptr, false);
        // The file name must be queued before the click: with an empty queue the file dialog
        // counts as cancelled and nothing would be imported.
        ui.fileNames = {ImportFile(QStringLiteral("new.pdf"), "%PDF-1.4")};
        dialog.ImportBtnClick();
        EXPECT_EQ(ui.fileDialogs.at(0).title, "Open asset file...");
        EXPECT_TRUE(dialog.Properties().HasNewData());
        // A new file, a new name and the map placement are all pending when Cancel is clicked, so
        // the checks after the block cover each of these kinds of change.
        dialog.nameEdit->setText(QStringLiteral("changed"));
        dialog.InstrumentBox->click();
        dialog.CancelBtn->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(Rows("SELECT ASSETNAME, CONTENTTYPE, DISPLAYMODE FROM DIGITALASSETS WHERE ASSETID=601"),
              before);
    EXPECT_EQ(StoredData(601), AssetFixtureJpeg());
}

TEST_P(AssetPropertiesTest, NameAndDescriptionAreRequired) {
    QString name = QStringLiteral("before");
    TAssetPropDlg dialog(nullptr, db, 601, 101, &name, nullptr, false);
    // Both fields are empty, yet only the name turns red: the check stops at the first empty
    // field. Once the name is filled, the mark moves to the description.
    dialog.nameEdit->clear();
    dialog.descEdit->clear();
    dialog.OkBtnClick();
    EXPECT_TRUE(dialog.nameEdit->styleSheet().contains("red"));
    EXPECT_FALSE(dialog.descEdit->styleSheet().contains("red"));
    dialog.nameEdit->setText(QStringLiteral("named"));
    dialog.OkBtnClick();
    EXPECT_FALSE(dialog.nameEdit->styleSheet().contains("red"));
    EXPECT_TRUE(dialog.descEdit->styleSheet().contains("red"));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(name, "before");
    EXPECT_EQ(Rows("SELECT ASSETNAME FROM DIGITALASSETS WHERE ASSETID=601"), QStringList{"Site photo"});
    // The red field is the only sign of a refused OK; no message box appears.
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_P(AssetPropertiesTest, MapPagePlacementIsStoredWithTheOtherDisplayModeBits) {
    // The value 6 has two other bits set and the map page's bit clear. Checking the box adds 1,
    // giving 7, which shows that the other bits survive the save.
    Exec("UPDATE DIGITALASSETS SET DISPLAYMODE=6 WHERE ASSETID=601");
    TAssetPropDlg dialog(nullptr, db, 601, 101, nullptr, nullptr, false);
    EXPECT_FALSE(dialog.widthSpin->isEnabled());
    dialog.InstrumentBox->click();
    EXPECT_TRUE(dialog.widthSpin->isEnabled());
    EXPECT_TRUE(dialog.RefreshBtn->isEnabled());
    // The spin box limits 5000 to its maximum, so 1920 is what gets stored.
    dialog.widthSpin->setValue(5000);  // beyond the range
    dialog.heightSpin->setValue(240);
    dialog.OkBtnClick();
    EXPECT_EQ(Rows("SELECT DISPLAYMODE, WIDTH, HEIGHT FROM DIGITALASSETS WHERE ASSETID=601"),
              QStringList{"7|1920|240"});
}

TEST_P(AssetPropertiesTest, AFailedSaveIsRolledBack) {
    // The data update is refused after the row's update ran.
    if (IsPostgreSQL()) {
        Exec(
            "CREATE FUNCTION refuse_asset_data() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'data refused'; "
            "END $$ "
            "LANGUAGE plpgsql");
        Exec(
            "CREATE TRIGGER refuse_asset_data BEFORE UPDATE OF assetdata ON digitalassets FOR EACH ROW "
            "EXECUTE FUNCTION refuse_asset_data()");
    } else {
        Exec(
            "CREATE TRIGGER refuse_asset_data BEFORE UPDATE OF ASSETDATA ON DIGITALASSETS "
            "BEGIN SELECT RAISE(ABORT, 'data refused'); END");
    }
    QString name = QStringLiteral("caller's");
    TAssetPropDlg dialog(nullptr, db, 601, 101, &name, nullptr, false);
    ui.fileNames = {ImportFile(QStringLiteral("new.jpg"), "new bytes")};
    dialog.ImportBtnClick();
    dialog.nameEdit->setText(QStringLiteral("renamed"));
    dialog.OkBtnClick();
    // ASSERT stops the test here, because the next line reads the first message and would be out
    // of range without one.
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains("data refused")) << ui.messages[0].toStdString();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // The caller's string is filled only by a successful save, so it still holds its first value.
    EXPECT_EQ(name, "caller's");
    EXPECT_EQ(Rows("SELECT ASSETNAME FROM DIGITALASSETS WHERE ASSETID=601"), QStringList{"Site photo"});
    EXPECT_EQ(StoredData(601), AssetFixtureJpeg());
}

TEST_P(AssetPropertiesTest, ExportCopiesTheDataWithItsExtension) {
    const QString jpeg = ContentTypeExtension(db, QStringLiteral("image/jpeg"));
    ASSERT_FALSE(jpeg.isEmpty());
    {
        TAssetPropDlg dialog(nullptr, db, 601, 101, nullptr, nullptr, false);
        // The scripted file dialog returns the name exactly as queued, so an extension on the
        // written file must have been added by the export itself.
        ui.fileNames = {files.filePath(QStringLiteral("exported"))};
        dialog.ExportBtnClick();
        ASSERT_EQ(ui.fileDialogs.size(), 1u);
        EXPECT_EQ(ui.fileDialogs[0].title, "Export Asset As ...");
        EXPECT_EQ(ui.fileDialogs[0].filter, QStringLiteral("*%1 (*%1)").arg(jpeg));
        EXPECT_EQ(AssetTestFileBytes(files.filePath(QStringLiteral("exported") + jpeg)), AssetFixtureJpeg());
        // A target that cannot be written is reported.
        ui.fileNames = {files.filePath(QStringLiteral("missing folder/exported.jpg"))};
        dialog.ExportBtnClick();
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_TRUE(ui.messages[0].startsWith("The asset was not exported to "))
            << ui.messages[0].toStdString();
    }
    // A content type without an extension: a data file without one, an export without
    // a default extension.
    AddAsset(611, 101, 611, QStringLiteral("application/x-unmapped"), "odd bytes");
    // The earlier records are dropped so that at(0) below is the file dialog of the second asset.
    ui.fileDialogs.clear();
    TAssetPropDlg odd(nullptr, db, 611, 101, nullptr, nullptr, false);
    EXPECT_EQ(odd.Properties().DataFile(), workFolder.filePath(BaseName + QStringLiteral("assdata")));
    ui.fileNames = {files.filePath(QStringLiteral("odd"))};
    odd.ExportBtnClick();
    EXPECT_EQ(ui.fileDialogs.at(0).filter, "* (*)");
    EXPECT_EQ(AssetTestFileBytes(files.filePath(QStringLiteral("odd"))), "odd bytes");
}

TEST_P(AssetPropertiesTest, AnAssetWithoutDataLeavesNoEarlierDataFile) {
    // This is the very path that loading 602 would use, as its type is image/jpeg. With the data
    // of 601 set to NULL there is nothing to write over the old file, so Load has to delete it.
    const QString stale = workFolder.filePath(BaseName + QStringLiteral("assdata") +
                                              ContentTypeExtension(db, QStringLiteral("image/jpeg")));
    ASSERT_TRUE(AssetTestWriteFile(stale, "an earlier asset's data"));
    Exec("UPDATE DIGITALASSETS SET ASSETDATA=NULL WHERE ASSETID=601");
    TAssetProperties properties(db, 602, false);
    QString error;
    ASSERT_TRUE(properties.Load(DataFileName(), &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(stale));
    properties.Unshare();
    ASSERT_TRUE(properties.Save(properties.Loaded(), &error)) << error.toStdString();
    // Had the old file stayed, unsharing could have stored another asset's bytes as the data of
    // 602.
    EXPECT_TRUE(StoredData(602).isEmpty());
}

TEST(AssetPreviewTest, TheElementFollowsTheContentType) {
    // The last two cases are the edges: an empty type falls back to the iframe, and upper case
    // letters in the type make no difference.
    const struct {
        const char* type;
        const char* element;
    } cases[] = {{"image/png", "img"},          {"video/mp4", "embed"},  {"audio/mpeg", "embed"},
                 {"application/pdf", "iframe"}, {"text/html", "iframe"}, {"", "iframe"},
                 {"IMAGE/GIF", "img"}};
    for (const auto& c : cases) {
        EXPECT_EQ(AssetViewElement(QLatin1String(c.type)), QLatin1String(c.element)) << c.type;
    }
}

TEST(AssetPreviewTest, TheSizeIsGivenOnlyForTheMapPage) {
    // The two pages are compared whole. The second call passes 320 and 240 as well, but with the
    // map flag false no style attribute may appear.
    EXPECT_EQ(AssetPreviewPage("image/jpeg", "/work/a.jpg", true, 320, 240),
              "<html><body>\r\n<img frameborder=\"no\" style=\"width:320px; height:240px;\" "
              "src=\"file:///work/a.jpg\"></img>\r\n</body></html>\r\n");
    EXPECT_EQ(AssetPreviewPage("video/mp4", "/work/a.mp4", false, 320, 240),
              "<html><body>\r\n<embed frameborder=\"no\" "
              "src=\"file:///work/a.mp4\"></embed>\r\n</body></html>\r\n");
}

TEST(AssetPreviewTest, AFileNameCannotAddMarkup) {
    // The name holds characters that would end the attribute or open a tag. Quote, angle brackets
    // and space become percent codes, and % becomes %25, so "%1" turns into "%251" and cannot act
    // as a placeholder. The & may stand in a URL, so it is escaped for HTML as &amp; instead.
    const QString page = AssetPreviewPage("image/png", "/work/a\"b<c>&d %1.png", false, 0, 0);
    EXPECT_TRUE(page.contains("src=\"file:///work/a%22b%3Cc%3E&amp;d%20%251.png\"")) << page.toStdString();
    // The six brackets belong to the opening and closing html, body and img tags; the four quotes
    // enclose the values of frameborder and src. A higher count would mean the file name had added
    // markup.
    EXPECT_EQ(page.count('<'), 6);
    EXPECT_EQ(page.count('"'), 4);
}

TEST(AssetPreviewTest, TwoPreviewsInARowUseTheTwoFiles) {
    TAssetPreviewFiles files(QStringLiteral("/work/qorvLumetrax"));
    // The names alternate: a second call gives a different file and the third returns to the
    // first.
    const QString first = files.Next();
    const QString second = files.Next();
    EXPECT_NE(first, second);
    EXPECT_EQ(files.Next(), first);
    // The Map page's asset files are "ass" followed by the asset's id.
    for (const QString& file : {first, second}) {
        EXPECT_FALSE(QRegularExpression("ass\\d+\\.").match(file).hasMatch()) << file.toStdString();
    }
}

// The preview in the engine: one web engine for these cases, as for the program.
class AssetPreviewViewTest : public AssetPropertiesTest {
protected:
    // Runs events for the full time even when nothing is pending, for effects that have no signal
    // to wait for, such as painting or a script that must turn out not to run.
    static void Settle(int milliseconds) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
};

TEST_P(AssetPreviewViewTest, ThePictureShowsAndAPagesScriptDoesNotRun) {
    QString first;
    {
        TAssetPropDlg dialog(nullptr, db, 601, 101, nullptr, nullptr, false);
        dialog.show();
        ASSERT_TRUE(dialog.HtmlBrowser->WaitUntilLoaded(60000));
        first = dialog.ShownPreview();
        // A natural width of 64 is that of the fixture's picture, so the image was really decoded;
        // -1 would mean that the page has no image element.
        EXPECT_EQ(AssetTestInPage(*dialog.HtmlBrowser,
                                  "document.images.length ? document.images[0].naturalWidth : -1")
                      .toInt(),
                  64);
        EXPECT_FALSE(
            dialog.HtmlBrowser->Browser()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
        // One picture of the dialog is enough, so only the run on the other database takes it.
        if (!IsPostgreSQL()) {
            Settle(500);
            SaveScreenshot(dialog, QStringLiteral("asset_properties_preview"));
        }
        // Placing the asset on the Map page rebuilds the preview in the other of the two files,
        // and the page has to load again before it is asked anything.
        dialog.InstrumentBox->click();
        EXPECT_NE(dialog.ShownPreview(), first);
        ASSERT_TRUE(dialog.HtmlBrowser->WaitUntilLoaded(60000));
        // The width is the displayed one, taken from the size fields (640), and not the picture's
        // natural 64.
        EXPECT_EQ(AssetTestInPage(*dialog.HtmlBrowser, "document.images[0].width").toInt(), 640);
        // The earlier preview file stays while the dialog lives and must be gone once the block
        // has destroyed it.
        EXPECT_TRUE(QFile::exists(first));
    }
    EXPECT_FALSE(QFile::exists(first));

    // The page would add a frame of its own if its script ran.
    TAssetPropDlg page(nullptr, db, 603, 101, nullptr, nullptr, false);
    page.show();
    ASSERT_TRUE(page.HtmlBrowser->WaitUntilLoaded(60000));
    Settle(500);
    // The preview page holds one frame, the iframe with the asset. The asset's script would append
    // another iframe inside it, so an inner count of 0 means that it did not run.
    EXPECT_EQ(AssetTestInPage(*page.HtmlBrowser, "window.frames.length").toInt(), 1);
    EXPECT_EQ(AssetTestInPage(*page.HtmlBrowser, "window.frames[0].frames.length").toInt(), 0);
}

TEST_P(AssetPreviewViewTest, AnAssetFetchesNothingFromOutside) {
    QTcpServer listener;
    // No port is given, so the system picks a free one; the page's image address is built from it
    // below.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    AddAsset(612, 101, 612, QStringLiteral("text/html"),
             QStringLiteral("<html><body><img src=\"http://127.0.0.1:%1/tracker.png\"></body></html>")
                 .arg(listener.serverPort())
                 .toUtf8());
    TAssetPropDlg dialog(nullptr, db, 612, 101, nullptr, nullptr, false);
    dialog.show();
    ASSERT_TRUE(dialog.HtmlBrowser->WaitUntilLoaded(60000));
    // The listener accepts connections through the same event loop, so events must run for a while
    // before the lack of a connection means anything.
    Settle(500);
    EXPECT_FALSE(listener.hasPendingConnections());
}

class AssetPropertiesWindowTest : public qorv::testing::PageWindowTest {};

// A user opens the shared asset's properties from the Assets page, imports a picture,
// sees it in the preview, places it on the Map page at 320 x 240, exports it and saves.
TEST_P(AssetPropertiesWindowTest, ThePropertiesCommandSavesWhatTheMapPageThenShows) {
    // The assets are added before the window starts, as this test's fixture class is not the one
    // used by the cases above.
    qorv::testing::FillAssetPropertiesFixture(db);
    QTemporaryDir files;
    const QByteArray picture = AssetFixtureJpeg(320, 240);
    const QString picturePath = files.filePath(QStringLiteral("gate.jpg"));
    ASSERT_TRUE(AssetTestWriteFile(picturePath, picture));
    auto form = StartAtLocation();
    form->SetActivePage(TContentPage::Assets);
    form->NavTree->setCurrentItem(form->hooks.FindLocationNode(102));
    // Location 102 holds just one of the fixture's assets, so the first row has to be 602, the one
    // that shares the data of 601.
    ASSERT_EQ(form->assetsGrid->topLevelItemCount(), 1);
    form->assetsGrid->setCurrentItem(form->assetsGrid->topLevelItem(0));
    ASSERT_EQ(TContentGrid::IdOf(form->assetsGrid->currentItem()), 602);

    // Dialogs that ran while the window started are forgotten, so that the list below holds only
    // the one opened by the command.
    ui.dialogsRun.clear();
    // The names are used in the order of the clicks in the handler: the import takes the picture
    // and the export takes the target.
    ui.fileNames = {picturePath, files.filePath(QStringLiteral("exported"))};
    int previewWidth = 0;
    // The handler runs inside RunCommand below, while previewWidth is still in scope. The cast to
    // a reference throws std::bad_cast if the command opens some other dialog.
    ui.dialogs.push_back([&previewWidth](QDialog& shown) {
        auto& dialog = dynamic_cast<TAssetPropDlg&>(shown);
        dialog.show();
        dialog.ImportBtnClick();
        // ASSERT cannot be used in a lambda that returns an int, so a failed load leaves
        // previewWidth at 0 and the check after the command reports it.
        if (dialog.HtmlBrowser->WaitUntilLoaded(60000)) {
            previewWidth = AssetTestInPage(*dialog.HtmlBrowser, "document.images[0].naturalWidth").toInt();
        }
        dialog.InstrumentBox->click();
        dialog.widthSpin->setValue(320);
        dialog.heightSpin->setValue(240);
        dialog.ExportBtnClick();
        dialog.nameEdit->setText(QStringLiteral("North gate"));
        dialog.OkBtnClick();
        return dialog.result();
    });
    form->RunCommand(QStringLiteral("AssetPropMenu"));
    EXPECT_EQ(ui.dialogsRun, QStringList{"TAssetPropDlg"});
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_EQ(previewWidth, 320);
    // The grid must show the new name in the current row without the test refreshing the page.
    EXPECT_EQ(form->assetsGrid->currentItem()->text(1), "North gate");
    {
        TADOQuery query(db);
        query.SetSQL(
            QStringLiteral("SELECT ASSETNAME, DISPLAYMODE, WIDTH, HEIGHT, LINKID FROM DIGITALASSETS "
                           "WHERE ASSETID=602"));
        query.Open();
        ASSERT_FALSE(query.Eof());
        EXPECT_EQ(query.Fields(0)->AsString(), "North gate");
        EXPECT_EQ(query.Fields(1)->AsInteger(), 1);
        EXPECT_EQ(query.Fields(2)->AsInteger(), 320);
        EXPECT_EQ(query.Fields(3)->AsInteger(), 240);
        // The import did not break the link: 602 still refers to 601, whose row is read next.
        EXPECT_EQ(query.Fields(4)->AsInteger(), 601);
        query.SetSQL(QStringLiteral("SELECT ASSETDATA FROM DIGITALASSETS WHERE ASSETID=601"));
        query.Open();
        EXPECT_EQ(query.Fields(0)->AsBytes(), picture);  // the data lives in the source row
    }
    EXPECT_EQ(AssetTestFileBytes(files.filePath(QStringLiteral("exported") +
                                                ContentTypeExtension(db, QStringLiteral("image/jpeg")))),
              picture);

    form->SetActivePage(TContentPage::Map);
    TMapPage* map = TMapPage::Of(*form);
    ASSERT_NE(map, nullptr);
    // The model is read right after an explicit build, so the map reflects the values just saved.
    map->BuildMapPage();
    ASSERT_EQ(map->Model().assets.size(), 1u);
    // The Map page has to agree with the dialog: an img element of 320 x 240, whose file holds the
    // imported picture although the row of 602 has no data.
    const TMapAssetBox& box = map->Model().assets.front();
    EXPECT_EQ(box.element, "img");
    EXPECT_EQ(box.rect.width, 320);
    EXPECT_EQ(box.rect.height, 240);
    EXPECT_EQ(AssetTestFileBytes(box.file), picture);
    form->FormDestroy();
}

// TEST_P cases run only for suites that are instantiated, so a new parameterised suite needs its
// own line here. AssetPreviewTest uses plain TEST and needs none.
QORV_INSTANTIATE_DATABASE_TEST(AssetPropertiesTest);
QORV_INSTANTIATE_DATABASE_TEST(AssetPreviewViewTest);
QORV_INSTANTIATE_DATABASE_TEST(AssetPropertiesWindowTest);

}  // namespace
