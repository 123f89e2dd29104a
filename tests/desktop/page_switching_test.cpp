// Page switching of the main window: the period labels, the step buttons, auto refresh
// and the per-page build hooks.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QSpinBox>
#include <QToolButton>

#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/pages/period/period_dialog.h"
#include "desktop/pages/switching/content_pages.h"
#include "tests/desktop/support/desktop_window_test.h"
#include "tests/support/summer_time_zone.h"

namespace {

// The hooks set in StartWindow capture this fixture, and pages is null until it has run, so a test
// calls it first and keeps the returned form local, to be destroyed before the counters.
class PageSwitchingTest : public qorv::testing::DesktopWindowTest {
protected:
    std::unique_ptr<TVardelMainForm> StartWindow() {
        auto form = Start(fixture.administratorName, fixture.administratorPassword);
        // The function returns a value, so the fatal ASSERT macros cannot be used here; a failed
        // start is reported with the collected messages and the code runs on.
        EXPECT_FALSE(form->StartFailed()) << ui.messages.join("|").toStdString();
        pages = TContentPages::Of(*form);
        EXPECT_NE(pages, nullptr);
        // Count the builds of two pages instead of building them.
        form->hooks.BuildHistoryPage = [this] { ++historyBuilds; };
        form->hooks.ShowChart = [this] { ++chartBuilds; };
        return form;
    }
    // Joining the four labels lets one comparison cover both dates and both times.
    static QString Labels(TVardelMainForm& form) {
        return form.StartDateLab->text() + " " + form.StartTimeLab->text() + " - " + form.EndDateLab->text() + " " +
               form.EndTimeLab->text();
    }

    TContentPages* pages = nullptr;
    int historyBuilds = 0;
    int chartBuilds = 0;
};

TEST_P(PageSwitchingTest, StepButtonsKeepTheLengthAndShowThePeriod) {
    qorv::testing::TSummerTimeZone zone;
    auto form = StartWindow();
    form->SetActivePage(TContentPage::History);
    ASSERT_EQ(historyBuilds, 1);
    form->startOfPeriod = EncodeDate(2026, 1, 1);
    // A quarter of a day is six hours, so one step back starts at 18:00 on 31 December and ends at
    // midnight, and one step forward returns to the first period.
    form->endOfPeriod = EncodeDate(2026, 1, 1) + 0.25;
    form->PeriodBackBtn->click();
    EXPECT_EQ(Labels(*form), "31-Dec-2025 18:00:00 - 1-Jan-2026 00:00:00");
    form->PeriodForwardBtn->click();
    EXPECT_EQ(Labels(*form), "1-Jan-2026 00:00:00 - 1-Jan-2026 06:00:00");
    // One build came from activating the page and one from each of the two clicks.
    EXPECT_EQ(historyBuilds, 3);
    EXPECT_TRUE(form->PeriodBackBtn->isEnabled());
    EXPECT_FALSE(form->PeriodTimer.isActive());
}

TEST_P(PageSwitchingTest, SelectingTheActivePageDoesNotRebuildIt) {
    auto form = StartWindow();
    pages->SelectPage(TContentPage::Charts);
    EXPECT_EQ(chartBuilds, 1);
    pages->SelectPage(TContentPage::Charts);
    EXPECT_EQ(chartBuilds, 1);
    // Leaving Charts and coming back counts as a new selection, so the chart is built a second
    // time.
    pages->SelectPage(TContentPage::History);
    pages->SelectPage(TContentPage::Charts);
    EXPECT_EQ(chartBuilds, 2);
    EXPECT_EQ(historyBuilds, 1);
}

TEST_P(PageSwitchingTest, AutoRefreshSlidesThePeriodAndDisablesTheSteps) {
    qorv::testing::TSummerTimeZone zone;
    auto form = StartWindow();
    form->SetActivePage(TContentPage::History);
    // The clocks go back in Berlin on this day, yet the one-day period must still start at 14:00
    // the day before, by the clock and not by elapsed hours.
    const TDateTime now = EncodeDate(2026, 10, 25) + EncodeTime(14, 0, 0);
    pages->clock = [now] { return now; };
    form->startOfPeriod = EncodeDate(2026, 10, 20);
    form->endOfPeriod = EncodeDate(2026, 10, 21);

    // The period selector turns auto refresh on: the page slides to now.
    ui.dialogs.push_back([](QDialog& dialog) {
        // The answer is queued before the command, because the dialog runs inside RunCommand. The
        // cast is unchecked and relies on PeriodMenu opening the period selector.
        auto& period = static_cast<TPeriodDlg&>(dialog);
        period.RefreshCB->setChecked(true);
        period.RefreshSpin->setValue(3);
        period.okBtnClick();
        return dialog.result();
    });
    form->RunCommand(QStringLiteral("PeriodMenu"));
    EXPECT_EQ(form->autoRefresh, 3);
    // The stored period is one day long, 20 to 21 October; the slide keeps that length and puts
    // the end at the clock's now.
    EXPECT_EQ(Labels(*form), "24-Oct-2026 14:00:00 - 25-Oct-2026 14:00:00");
    EXPECT_FALSE(form->PeriodBackBtn->isEnabled());
    EXPECT_FALSE(form->PeriodForwardBtn->isEnabled());
    EXPECT_TRUE(form->PeriodTimer.isActive());
    EXPECT_EQ(form->PeriodTimer.interval(), 3 * 60000);
    const int builds = historyBuilds;

    // A tick slides it again and rebuilds the page.
    const TDateTime later = now + 3 / 1440.0;
    pages->clock = [later] { return later; };
    // Restarting with one millisecond saves waiting three minutes; the loop then processes events
    // until the count changes, giving up after five seconds.
    form->PeriodTimer.start(1);
    for (QDeadlineTimer deadline(5000); historyBuilds == builds && !deadline.hasExpired();) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(historyBuilds, builds + 1);
    EXPECT_EQ(Labels(*form), "24-Oct-2026 14:03:00 - 25-Oct-2026 14:03:00");

    // Turned off again: the steps come back, the timer stops.
    ui.dialogs.push_back([](QDialog& dialog) {
        auto& period = static_cast<TPeriodDlg&>(dialog);
        period.RefreshCB->setChecked(false);
        period.okBtnClick();
        return dialog.result();
    });
    form->RunCommand(QStringLiteral("PeriodMenu"));
    EXPECT_EQ(form->autoRefresh, 0);
    EXPECT_TRUE(form->PeriodBackBtn->isEnabled());
    EXPECT_FALSE(form->PeriodTimer.isActive());

    // A cancelled selector changes nothing and builds nothing.
    const int before = historyBuilds;
    // No answer is queued this time; the test relies on the selector then ending without OK.
    form->RunCommand(QStringLiteral("PeriodMenu"));
    EXPECT_EQ(historyBuilds, before);
}

QORV_INSTANTIATE_DATABASE_TEST(PageSwitchingTest);

}  // namespace
