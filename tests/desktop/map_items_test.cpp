/*
 * Checks the files behind map items: which name in the work folder each kind builds from its id,
 * and that destroying an item deletes the file its name then points to. The fixture redirects the
 * work folder to a temporary one before an item is built, because FileName is composed from it at
 * construction.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "datastore/common/program_names.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/tagconfig/map_items.h"

namespace {

class MapItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The work folder is state shared by the whole process, so TearDown puts the old one back
        // for the tests that follow.
        previous = WorkFolder();
        SetWorkFolder(folder.path() + QLatin1Char('/'));
    }
    void TearDown() override { SetWorkFolder(previous); }
    // ASSERT_TRUE needs a void function and leaves just this helper, not the calling test.
    static void Touch(const QString& name) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QTemporaryDir folder;
    QString previous;
};

TEST_F(MapItemsTest, EachKindNamesItsWorkFileAndDeletesItWhenWritten) {
    const QString stem = folder.path() + QLatin1Char('/') + BaseName;
    // Declared outside the block, since the items and their FileName are gone by the time the
    // files are checked.
    QString chartFile, reportFile, assetFile;
    {
        TMapItemChart chart(90, QString());
        TMapItemReport report(3, QStringLiteral("r"));
        TMapItemAsset asset(7, QString());
        EXPECT_EQ(chart.Kind, TMapItem::KindChart);
        EXPECT_EQ(chart.FileName, stem + "chart90.jpg");
        EXPECT_EQ(report.FileName, stem + "rep3.*");
        EXPECT_EQ(asset.FileName, stem + "ass7.*");
        EXPECT_EQ(report.Id, 3);
        EXPECT_EQ(report.Name, "r");
        // A chart picture left behind by an earlier run goes too.
        Touch(chart.FileName);
        // Replaces the ".*" pattern by a real name, which the destructor can then delete.
        report.FileName = stem + "rep3.htm";
        Touch(report.FileName);
        chartFile = chart.FileName;
        reportFile = report.FileName;
        // The asset's file was never written: its name still ends in ".*".
        assetFile = stem + "ass7.htm";
        Touch(assetFile);
    }
    EXPECT_FALSE(QFile::exists(chartFile));
    EXPECT_FALSE(QFile::exists(reportFile));
    EXPECT_TRUE(QFile::exists(assetFile));
}

TEST_F(MapItemsTest, AnItemWithoutAFileOrWithAMissingOneDeletesNothing) {
    const QString other = folder.filePath(QStringLiteral("keep.txt"));
    Touch(other);
    {
        TMapItem plain(TMapItem::KindTag, 57, QStringLiteral("Level"));
        EXPECT_TRUE(plain.FileName.isEmpty());
        TMapItemAsset asset(8, QString());
        asset.FileName = folder.filePath(QStringLiteral("missing.png"));
        // Owners free items through the base class.
        std::unique_ptr<TMapItem> report = std::make_unique<TMapItemReport>(4, QString());
    }
    EXPECT_TRUE(QFile::exists(other));
}

}  // namespace
