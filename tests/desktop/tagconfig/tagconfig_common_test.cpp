/*
 * Checks the small helpers shared by the tag configuration dialogs: the bit masks behind the
 * rights check lists, number text for edits and files, the marking of a control that failed its
 * check, and the remembered start folders. The tests need no database and call the helpers
 * directly. The number test changes the process-wide default locale and the folder test stores
 * values under keys, so both touch state that outlives a single call.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocale>
#include <QTabWidget>
#include <QVBoxLayout>

#include "desktop/tagconfig/common/check_marks.h"
#include "desktop/tagconfig/common/display_rights.h"
#include "desktop/tagconfig/common/edit_numbers.h"
#include "desktop/tagconfig/common/start_folders.h"

namespace {

TEST(DisplayRightsChecks, AnybodyAndNobodyFollowTheGroups) {
    const TDisplayRightsChecks tags;
    const TDisplayRightsChecks assets(true);
    EXPECT_EQ(assets.Captions(), (QStringList{"Anybody", "Visitors", "Operators", "Supervisors", "Administrators",
                                              "Passer-by", "Nobody"}));
    // Row 0 stands for all groups, the last row for none, and a row between them owns bit row - 1.
    // Checking row 3 on 0x01 adds 0x04 and gives 0x05. Bits above the groups survive, so 0xF05
    // becomes 0xF0F, and a row outside the list changes nothing.
    const struct {
        const TDisplayRightsChecks* checks;
        int bits, row;
        bool checked;
        int expected;
    } cases[] = {
        {&tags, 0x00, 0, true, 0x0F},       {&tags, 0x0F, 5, true, 0x00},
        {&tags, 0xF05, 0, true, 0xF0F},     {&tags, 0xF0F, 5, true, 0xF00},
        {&tags, 0x01, 3, true, 0x05},       {&tags, 0x05, 1, false, 0x04},
        {&tags, 0x05, 0, false, 0x05},      {&tags, 0x00, 5, false, 0x00},
        {&assets, 0x00, 0, true, 0x1F},     {&assets, 0x1F, 6, true, 0x00},
        {&assets, 0x0F, 5, true, 0x1F},     {&tags, 0x03, 9, true, 0x03},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.checks->BitsAfterCheck(c.bits, c.row, c.checked), c.expected)
            << c.bits << " row " << c.row << " " << c.checked;
    }
    EXPECT_EQ(tags.States(0x0F), (QList<bool>{true, true, true, true, true, false}));
    // Only the group bits decide: 0x100 has none of the low four set, so just the last row is
    // checked.
    EXPECT_EQ(tags.States(0x100), (QList<bool>{false, false, false, false, false, true}));
    EXPECT_EQ(assets.States(0x0F), (QList<bool>{false, true, true, true, true, false, false}));
}

TEST(EditNumbers, EditsFollowTheUserLocaleAndFilesTheCLocale) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(EditNumberText(1.8), "1,8");
    // The sum is slightly more than 0.3 as a double; the text must hide that rounding error.
    EXPECT_EQ(EditNumberText(0.1 + 0.2), "0,3");
    EXPECT_EQ(FileNumberText(1.8), "1.8");
    double value = 0;
    EXPECT_TRUE(ReadEditNumber("2,5", &value));
    EXPECT_EQ(value, 2.5);
    EXPECT_TRUE(ReadFileNumber("32.25", &value));
    EXPECT_EQ(value, 32.25);
    EXPECT_FALSE(ReadFileNumber("32,25x", &value));
    EXPECT_FALSE(ReadEditNumber("abc", &value));
    // The checks above are EXPECTs, so a failure still gets here and later tests find the old
    // locale.
    QLocale::setDefault(saved);
}

TEST(CheckMarks, FailedControlIsMarkedAndItsPageBroughtToTheFront) {
    QWidget dialog;
    auto* tabs = new QTabWidget(&dialog);
    auto* first = new QWidget;
    auto* second = new QWidget;
    tabs->addTab(first, "General");
    tabs->addTab(second, "Limits");
    auto* name = new QLineEdit(first);
    name->setObjectName("nameEdit");
    auto* limit = new QLineEdit(second);
    limit->setObjectName("loLimEdit");

    // The page is found by its tab title and the control by its object name. Each call also takes
    // the mark off the control marked before.
    ShowFailedCheck(&dialog, {"Limits", "loLimEdit"});
    EXPECT_EQ(tabs->currentWidget(), second);
    EXPECT_FALSE(limit->styleSheet().isEmpty());
    ShowFailedCheck(&dialog, {"General", "nameEdit"});
    EXPECT_EQ(tabs->currentWidget(), first);
    EXPECT_TRUE(limit->styleSheet().isEmpty());
    EXPECT_FALSE(name->styleSheet().isEmpty());
    ShowFailedCheck(&dialog, {});
    EXPECT_TRUE(name->styleSheet().isEmpty());
}

TEST(StartFolders, TheFolderOfTheChosenFileIsKeptAndACancelChangesNothing) {
    RememberStartFolder("scriptimportpath", "/srv/scripts/pump.txt");
    // An empty path is what a cancelled file prompt leaves, and it must not overwrite the folder
    // stored one line earlier.
    RememberStartFolder("scriptimportpath", "");
    RememberStartFolder("assetexportpath", "/srv/assets/manual.pdf");
    EXPECT_EQ(StartFolder("scriptimportpath"), "/srv/scripts");
    EXPECT_EQ(StartFolder("assetexportpath"), "/srv/assets");
    EXPECT_EQ(StartFolder("assetimportpath"), "");
}

}  // namespace
