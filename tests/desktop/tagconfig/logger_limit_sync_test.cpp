// From the desktop to the logger: a limit switched to synchronise in the tag dialog and
// changed in the setpoints dialog becomes the collector's limit-change record.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/tagconfig/setpoints/setpoint_dlg.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"
#include "tests/desktop/support/tag_dialog_fixture.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"
#include "tests/support/limit_collection.h"

namespace {

using qorv::testing::TagConfigTest;

class LoggerLimitSyncTest : public TagConfigTest {};

TEST_P(LoggerLimitSyncTest, ASynchronisedHighLimitChangedInTheSetpointsReachesTheLoggersRecord) {
    // Location 102 is a logger's (no DAQ unit, collector code 1000001); the logger sends
    // twice the engineering value.
    qorv::testing::AddTagDialogCollectors(db);
    Exec("UPDATE TAGS SET LOCID=102, DAQTAG='T3', FACTOR=2, FACTORMODE=0, LOLOLIM=5, TARGET=50, "
         "HIHILIM=95, MODIFICATIONFLAGS=0 WHERE TAGID=1003");

    int tagId = 1003;
    {
        TTagPropDlg tagDialog(nullptr, db, nullptr, &tagId, 102, 0.0, 0.0);
        tagDialog.HiCmdBtn->click();
        tagDialog.daqMenu->hide();
        ASSERT_EQ(tagDialog.daqEditMenu->text(), "Synchronize On");
        tagDialog.daqEditMenu->trigger();
        EXPECT_EQ(tagDialog.HiCmdEdit->text(), "SYNC=1");
        tagDialog.OkBtnClick();
        ASSERT_EQ(tagDialog.result(), QDialog::Accepted) << ui.messages.join(" / ").toStdString();
    }

    // What Edit > Tags > Setpoints does for the focused tag.
    ui.dialogs.push_back([](QDialog& shown) {
        auto& setpoints = dynamic_cast<TSetpointDlg&>(shown);
        EXPECT_EQ(setpoints.valueLabels[svHi]->text(), "High limit*");
        setpoints.hiEdit->setText(QStringLiteral("80"));
        setpoints.OkBtnClick();
        return setpoints.result();
    });
    TDialogRequest request;
    request.database = db;
    request.objectId = &tagId;
    ASSERT_EQ(DesktopDialogs().Show(QStringLiteral("TSetpointDlg"), request), QDialog::Accepted);
    const QStringList stored = Rows("SELECT HILIM, MODIFICATIONFLAGS, HILIMCMD FROM TAGS WHERE TAGID=1003");
    EXPECT_EQ(stored, QStringList{"80|32|SYNC=1"});
    EXPECT_NE(Rows("SELECT MODIFICATIONTIME FROM TAGS WHERE TAGID=1003"), QStringList{"<null>"});

    // The collector's next collection puts it into the logger's record in device units.
    const auto changes = qorv::testing::CollectLimitChanges(testDatabase->ConnectionString(), "1000001");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.front().key, "T3");
    EXPECT_EQ(changes.front().record.ChangeFlags, 0x20);
    EXPECT_DOUBLE_EQ(changes.front().record.HighLimit, 40);
}

QORV_INSTANTIATE_DATABASE_TEST(LoggerLimitSyncTest);

}  // namespace
