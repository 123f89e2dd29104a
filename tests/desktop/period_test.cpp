// The period model, the period selector and the step buttons.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/pages/period/period_dialog.h"
#include "desktop/pages/period/period_model.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/date_time_parts.h"
#include "tests/support/summer_time_zone.h"

namespace {

using qorv::testing::At;

// Times are compared as text down to the second, which keeps small rounding differences of the day
// fractions out of the checks. In this format nn stands for minutes, as mm is the month.
QString Show(TDateTime value) {
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), value);
}

TDateTime FixedNow() {
    return At(2026, 3, 29, 14, 30, 15);  // the day summer time starts in Berlin
}

// The caller's variables of one dialog.
struct Outputs {
    TDateTime start = 0, end = 0;
    int groupBy = 0, viewmode = 0, autoRefresh = 0;
};

// The dialog holds the addresses and writes through them on OK, so the Outputs object must outlive
// it. The fixed clock has to be in place before a quick button is clicked, or the result would
// depend on the day of the run.
std::unique_ptr<TPeriodDlg> Dialog(Outputs& o) {
    auto dialog = std::make_unique<TPeriodDlg>(nullptr, nullptr, 101, &o.start, &o.end, &o.groupBy, &o.viewmode,
                                               &o.autoRefresh);
    dialog->clock = &FixedNow;
    return dialog;
}

TEST(PeriodModel, ReadPeriodRefusesEmptyAndImpossibleTimesAndSwapsReversed) {
    qorv::testing::TSummerTimeZone zone;
    const TDateTime day = EncodeDate(2026, 10, 25);
    // start and end are compared only for Valid rows, so the refused rows leave them 0.
    struct Case {
        const char* startTime;
        TDateTime endDay;
        const char* endTime;
        TPeriodCheck expected;
        TDateTime start, end;
    };
    // An hour of 24 is refused, so a period up to midnight is given as 00:00:00 of the next day.
    // With 10:00 as the start and 08:00 as the end the two are swapped. In the row with 1_ and 2_
    // both hours read as 0 and not as 1 and 2, so start and end fall together and the period is
    // empty.
    const Case cases[] = {
        {"10:00:00", day, "10:00:00", TPeriodCheck::Empty, 0, 0},
        {"24:00:00", day, "10:00:00", TPeriodCheck::BadStartTime, 0, 0},
        {"10:00:00", day, "10:60:00", TPeriodCheck::BadEndTime, 0, 0},
        {"10:00:00", day, "10:00:60", TPeriodCheck::BadEndTime, 0, 0},
        {"10:00:00", day, "08:00:00", TPeriodCheck::Valid, day + 8 / 24.0, day + 10 / 24.0},
        {"10:00:00", day + 1, "00:00:00", TPeriodCheck::Valid, day + 10 / 24.0, day + 1},
        // Blank positions read as 0, and so does a half-filled number.
        {"1_:__:__", day, "2_:3_:__", TPeriodCheck::Empty, 0, 0},
        {"__:__:__", day, "09:__:__", TPeriodCheck::Valid, day, day + 9 / 24.0},
        {"02:30:00", day, "03:00:00", TPeriodCheck::Valid, day + EncodeTime(2, 30, 0), day + EncodeTime(3, 0, 0)},
    };
    for (const Case& c : cases) {
        // A refused row must leave these as they are, so finding -1 afterwards shows that the
        // start was not written.
        TDateTime start = -1, end = -1;
        const TPeriodCheck check =
            ReadPeriod(day, QLatin1String(c.startTime), c.endDay, QLatin1String(c.endTime), start, end);
        EXPECT_EQ(check, c.expected) << c.startTime << " " << c.endTime;
        if (c.expected == TPeriodCheck::Valid) {
            EXPECT_EQ(Show(start), Show(c.start)) << c.startTime;
            EXPECT_EQ(Show(end), Show(c.end)) << c.endTime;
        } else {
            EXPECT_EQ(start, -1) << "nothing is written for a refused period";
        }
    }
}

// Now is 14:30:15 on 29 March. Only the 24-hour period keeps the time of day; the others run from
// midnight to midnight. Today reaches ahead to the next midnight, while seven days and four weeks
// stop at the midnight that begins today: 28 days before 29 March is 1 March.
TEST(PeriodModel, QuickPeriodsAtAFixedNow) {
    qorv::testing::TSummerTimeZone zone;
    const TDateTime now = FixedNow();
    const struct {
        TQuickPeriod kind;
        const char *start, *end;
    } cases[] = {
        {TQuickPeriod::Today, "2026-03-29 00:00:00", "2026-03-30 00:00:00"},
        {TQuickPeriod::Last24Hours, "2026-03-28 14:30:15", "2026-03-29 14:30:15"},
        {TQuickPeriod::Yesterday, "2026-03-28 00:00:00", "2026-03-29 00:00:00"},
        {TQuickPeriod::Last7Days, "2026-03-22 00:00:00", "2026-03-29 00:00:00"},
        {TQuickPeriod::Last4Weeks, "2026-03-01 00:00:00", "2026-03-29 00:00:00"},
    };
    for (const auto& c : cases) {
        TDateTime start = 0, end = 0;
        QuickPeriod(c.kind, now, start, end);
        EXPECT_EQ(Show(start), QLatin1String(c.start));
        EXPECT_EQ(Show(end), QLatin1String(c.end));
    }
}

// The length is end minus start, here six hours. A step back makes the old start the new end, so a
// step forward restores the first period; the slide puts the end at the given moment and the start
// six hours earlier.
TEST(PeriodModel, StepsKeepTheLengthAndTheSlideEndsNow) {
    TDateTime start = At(2026, 1, 1), end = At(2026, 1, 1, 6);
    StepPeriodBack(start, end);
    EXPECT_EQ(Show(start), "2025-12-31 18:00:00");
    EXPECT_EQ(Show(end), "2026-01-01 00:00:00");
    StepPeriodForward(start, end);
    EXPECT_EQ(Show(start), "2026-01-01 00:00:00");
    EXPECT_EQ(Show(end), "2026-01-01 06:00:00");
    SlidePeriodTo(At(2026, 2, 3, 12), start, end);
    EXPECT_EQ(Show(start), "2026-02-03 06:00:00");
    EXPECT_EQ(Show(end), "2026-02-03 12:00:00");
}

TEST(PeriodModel, ViewmodeAlignmentAndGroupingChoices) {
    // Bit 0x04 means left and wins over 0x08, which alone means right; with neither set the
    // alignment is centre. Bit 0x02 is the gaps flag and plays no part in the alignment, so right
    // with gaps gives 0x08 + 0x02 = 0x0A.
    EXPECT_EQ(AlignmentOf(0x0C), TGroupAlignment::Left);
    EXPECT_EQ(AlignmentOf(0x08), TGroupAlignment::Right);
    EXPECT_EQ(AlignmentOf(0x02), TGroupAlignment::Center);
    EXPECT_EQ(ViewmodeOf(TGroupAlignment::Right, true), 0x0A);
    EXPECT_EQ(ViewmodeOf(TGroupAlignment::Center, false), 0);
    EXPECT_EQ(GroupingChoices().size(), 18u);
    EXPECT_EQ(GroupingChoices().back().minutes, 1440);
    EXPECT_EQ(GroupingIndexOf(60), 10);
    // An interval that is not in the list falls back to index 0, the entry without grouping.
    EXPECT_EQ(GroupingIndexOf(7), 0);
}

TEST(PeriodDialog, OpensWithTheStoredChoicesAndOkWritesThemBack) {
    Outputs o;
    o.start = At(2026, 5, 4, 10, 15, 30);
    o.end = At(2026, 5, 5, 11);
    o.groupBy = 7;  // no such choice
    // Left alignment, gaps and one bit the dialog does not keep. On OK the gaps flag is lost
    // because there is no grouping, and the extra bit goes too, which leaves 0x04.
    o.viewmode = 0x0C | 0x02 | 0x40;
    o.autoRefresh = 12;
    auto dialog = Dialog(o);
    EXPECT_EQ(dialog->windowTitle(), "Period selector");
    EXPECT_EQ(dialog->StartDateBox->selectedDate(), QDate(2026, 5, 4));
    EXPECT_EQ(dialog->StartTimeEdit->text(), "10:15:30");
    EXPECT_EQ(dialog->EndTimeEdit->text(), "11:00:00");
    EXPECT_EQ(dialog->GroupByBox->currentText(), "No grouping");
    EXPECT_TRUE(dialog->AlignLeft->isChecked());
    // Without grouping the alignment and the gaps box are off, the gaps box cleared.
    EXPECT_FALSE(dialog->AlignBox->isEnabled());
    EXPECT_FALSE(dialog->GapBox->isEnabled());
    EXPECT_FALSE(dialog->GapBox->isChecked());
    EXPECT_TRUE(dialog->RefreshCB->isChecked());
    EXPECT_TRUE(dialog->RefreshSpin->isEnabled());
    EXPECT_EQ(dialog->RefreshSpin->value(), 12);

    dialog->okBtnClick();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(o.groupBy, 0);
    EXPECT_EQ(o.viewmode, 0x04) << "other bits of the old value are dropped";
    EXPECT_EQ(o.autoRefresh, 12);
    EXPECT_EQ(Show(o.start), "2026-05-04 10:15:30");

    // Hourly, right aligned with gaps, auto refresh off.
    Outputs p = o;
    auto second = Dialog(p);
    // Grouping is picked before the gaps box, because without grouping that box is disabled and
    // cleared.
    second->GroupByBox->setCurrentIndex(GroupingIndexOf(60));
    EXPECT_TRUE(second->GapBox->isEnabled());
    second->AlignRight->setChecked(true);
    second->GapBox->setChecked(true);
    second->RefreshCB->setChecked(false);
    EXPECT_FALSE(second->RefreshSpin->isEnabled());
    second->okBtnClick();
    EXPECT_EQ(p.groupBy, 60);
    EXPECT_EQ(p.viewmode, 0x0A);
    EXPECT_EQ(p.autoRefresh, 0);
}

TEST(PeriodDialog, AnEmptyPeriodKeepsTheDialogOpenWithTheEndMarked) {
    Outputs o;
    o.start = At(2026, 5, 4, 10);
    o.end = At(2026, 5, 5, 10);
    auto dialog = Dialog(o);
    // Both times are 10:00:00, so moving the end date to the start date makes a period of zero
    // length.
    dialog->EndDateBox->setSelectedDate(QDate(2026, 5, 4));
    dialog->okBtnClick();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(TPeriodDlg::IsMarked(dialog->EndTimeEdit));
    EXPECT_FALSE(TPeriodDlg::IsMarked(dialog->StartTimeEdit));
    EXPECT_EQ(Show(o.end), "2026-05-05 10:00:00") << "nothing written";

    // The mark goes at the next attempt; a reversed period is taken swapped.
    dialog->EndDateBox->setSelectedDate(QDate(2026, 5, 3));
    dialog->okBtnClick();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(TPeriodDlg::IsMarked(dialog->EndTimeEdit));
    EXPECT_EQ(Show(o.start), "2026-05-03 10:00:00");
    EXPECT_EQ(Show(o.end), "2026-05-04 10:00:00");
}

TEST(PeriodDialog, AnImpossibleTimeMarksItsEditRedWithoutAnErrorBox) {
    qorv::testing::TScriptedUi ui;
    Outputs o;
    o.start = At(2026, 5, 4, 10);
    o.end = At(2026, 5, 5, 10);
    auto dialog = Dialog(o);
    dialog->StartTimeEdit->setText(QStringLiteral("24:00:00"));
    // The mark follows the text as it changes, without waiting for OK.
    EXPECT_TRUE(TPeriodDlg::IsMarked(dialog->StartTimeEdit));
    dialog->StartTimeEdit->setText(QStringLiteral("23:59:59"));
    EXPECT_FALSE(TPeriodDlg::IsMarked(dialog->StartTimeEdit));
    dialog->EndTimeEdit->setText(QStringLiteral("12:75:00"));
    EXPECT_TRUE(TPeriodDlg::IsMarked(dialog->EndTimeEdit));
    dialog->okBtnClick();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST(PeriodDialog, QuickButtonsAndTheTunerRoundTrip) {
    qorv::testing::TSummerTimeZone zone;
    qorv::testing::TScriptedUi ui;
    Outputs o;
    o.start = At(2026, 1, 1);
    o.end = At(2026, 1, 2);
    auto dialog = Dialog(o);
    // The fixed clock makes this 22 to 29 March, both at midnight; the day button below then
    // brings the time of day into the edits.
    dialog->weekBtn->click();
    EXPECT_EQ(dialog->StartDateBox->selectedDate(), QDate(2026, 3, 22));
    EXPECT_EQ(dialog->EndDateBox->selectedDate(), QDate(2026, 3, 29));
    EXPECT_EQ(dialog->EndTimeEdit->text(), "00:00:00");
    dialog->dayBtn->click();
    EXPECT_EQ(dialog->StartTimeEdit->text(), "14:30:15");

    // Without the tuner the button says so.
    DesktopDialogs().Unregister(QStringLiteral("TPeriodTunerDlg"));
    dialog->TuneBtn->click();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains("not available yet"));

    // The tuner gets the period read from the controls and its answer shows in them;
    // nothing reaches the caller before OK.
    TDialogRequest seen;
    DesktopDialogs().Register(QStringLiteral("TPeriodTunerDlg"), [&](TDialogRequest& request) {
        // The copy is taken before the answer overwrites the request, so seen keeps the period the
        // dialog sent.
        seen = request;
        request.periodStart = At(2026, 3, 28, 15, 0, 1);
        request.periodEnd = At(2026, 3, 29, 13, 59, 59);
        return int(QDialog::Accepted);
    });
    dialog->TuneBtn->click();
    // The registered function refers to the local variable seen, so it has to leave the registry
    // before this test returns.
    DesktopDialogs().Unregister(QStringLiteral("TPeriodTunerDlg"));
    EXPECT_EQ(seen.locationId, 101);
    EXPECT_EQ(Show(seen.periodStart), "2026-03-28 14:30:15");
    EXPECT_EQ(dialog->StartTimeEdit->text(), "15:00:01");
    EXPECT_EQ(dialog->EndTimeEdit->text(), "13:59:59");
    EXPECT_EQ(Show(o.start), "2026-01-01 00:00:00");
    dialog->okBtnClick();
    EXPECT_EQ(Show(o.start), "2026-03-28 15:00:01");
    EXPECT_EQ(Show(o.end), "2026-03-29 13:59:59");
}

TEST(PeriodDialog, Screenshot) {
    Outputs o;
    o.start = At(2026, 5, 4, 8);
    o.end = At(2026, 5, 11);
    o.groupBy = 60;
    o.viewmode = 0x02;
    o.autoRefresh = 5;
    auto dialog = Dialog(o);
    qorv::testing::ShowAndSettle(*dialog, 100);
    // The directory is made first because saving an image does not create it. The test checks that
    // the file could be written, not how the dialog looks.
    QDir().mkpath(QORV_SCREENSHOT_DIR);
    EXPECT_TRUE(dialog->grab().save(QStringLiteral(QORV_SCREENSHOT_DIR) + "/period_selector.png"));
}

}  // namespace
