/*
 * Checks the collector's main window on top of a real TCollectorCore, and the tray icon by itself.
 * Lines go into the core's displays and reach the window's lists only while events are served, so
 * the list tests wait with ServeUntil(). Closing the window asks a question through a replaceable
 * callback, and the answer decides whether the program quits, hides, minimises or stays as it is.
 */
#include <gtest/gtest.h>

#include <QListWidget>

#include "collector/core/collector_core.h"
#include "collector/core/main_form.h"
#include "unattended/status_display.h"
#include "collector/core/status_icon.h"
#include "tests/collector/collector_fixture.h"

namespace {

// The close question is answered from a member and counted, so no dialog blocks a test. Quitting
// only records the exit code.
class MainForm : public qorv::testing::CollectorTest {
protected:
    void SetUp() override {
        CollectorTest::SetUp();
        TCollectorCore::Options options;
        options.Quit = [this](int code) { quits.push_back(code); };
        options.Restart = [](const QString&) {};
        core = std::make_unique<TCollectorCore>(std::move(options));
        core->FormCreate();
        form = std::make_unique<TMainForm>(*core);
        form->AskClose = [this](QWidget*) {
            ++questions;
            return answer;
        };
        form->show();
    }
    // The form was built on *core, so it has to go first.
    void TearDown() override {
        form.reset();
        core.reset();
    }

    std::unique_ptr<TCollectorCore> core;
    std::unique_ptr<TMainForm> form;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    int questions = 0;
    std::vector<int> quits;
};

}  // namespace

TEST_F(MainForm, ShowsTheCoresLinesNewestFirst) {
    EXPECT_EQ(form->windowTitle(), "QORV Data Collector");
    core->StatusDisplay().InsertLineAndTrim("one");
    core->StatusDisplay().InsertLineAndTrim("two");
    core->ErrorDisplay().InsertLineAndTrim("bad");
    ASSERT_TRUE(
        ServeUntil([&] { return form->StatusList()->count() == 2 && form->ErrorList()->count() == 1; }));
    EXPECT_EQ(form->StatusList()->item(0)->text(), "two");
    for (int i = 0; i < 510; ++i) {
        core->StatusDisplay().InsertLineAndTrim(QString::number(i));
    }
    // Two lines and the 510 from the loop make 512; this one more brings the list down to 257,
    // with the newest still on top.
    core->StatusDisplay().InsertLineAndTrim("last");  // the 513th line cuts the list back
    ASSERT_TRUE(ServeUntil([&] { return form->StatusList()->count() == 257; }));
    EXPECT_EQ(form->StatusList()->item(0)->text(), "last");
}

TEST_F(MainForm, CancelKeepsTheWindowAndYesStopsAndQuits) {
    form->close();
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(core->Closing());

    answer = QMessageBox::Yes;
    form->close();
    EXPECT_TRUE(core->Closing());
    EXPECT_EQ(quits, std::vector<int>{0});
    form->close();  // closing again is not questioned
    // Still two: once the core is closing, the third close asks nothing.
    EXPECT_EQ(questions, 2);
}

// Hiding twice with a restore in between must reuse the icon; a second one would show up in
// findChildren().
TEST_F(MainForm, NoHidesToOneTrayIconThatStaysAfterRestoring) {
    form->UseTray = true;
    answer = QMessageBox::No;
    form->close();
    form->RestoreFromTray();
    form->close();
    ASSERT_NE(form->TrayIcon(), nullptr);
    EXPECT_EQ(form->findChildren<TStatusIcon*>().size(), 1);
    EXPECT_EQ(form->TrayIcon()->GetHint(), "Click to show QORV Data Collector");
    EXPECT_TRUE(form->Iconised());
    EXPECT_FALSE(form->isVisible());
    form->TrayIcon()->LClick();
    EXPECT_FALSE(form->Iconised());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->TrayIcon()->Shown());
    EXPECT_FALSE(core->Closing());
}

TEST_F(MainForm, WithoutATrayNoMinimises) {
    form->UseTray = false;
    answer = QMessageBox::No;
    form->close();
    EXPECT_EQ(form->TrayIcon(), nullptr);
    EXPECT_TRUE(form->isMinimized());
}

TEST(StatusIcon, HintIsCutAndIconStoredUntilShown) {
    TStatusIcon icon;
    // A hint of 200 characters is cut to 127.
    icon.SetHint(QString(200, 'x'));
    EXPECT_EQ(icon.GetHint().size(), 127);
    int clicks = 0;
    int doubleClicks = 0;
    // The icon passes itself as the sender.
    icon.OnLClick = [&](QObject* sender) { clicks += sender == &icon; };
    icon.OnLDblClick = [&](QObject*) { ++doubleClicks; };
    icon.LClick();
    icon.LDblClick();
    icon.RClick();  // not assigned: nothing happens
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_FALSE(icon.Shown());
    icon.ShowIcon(true);
    EXPECT_TRUE(icon.Shown());
}
