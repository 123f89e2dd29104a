/*
 * Checks when a pass makes a backup, how the file is named, where the schedule moves and what the
 * clean-up removes. The server tests write their settings with SetIni before Start, because the
 * server takes them up there, and then run single passes by hand against a clock held in the
 * fixture. The tests at the end call the date arithmetic and the schedule's text form directly,
 * without a server or a database.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "backupserver/core/backup_schedule.h"
#include "backupserver/core/backup_settings.h"
#include "datastore/common/period.h"
#include "datastore/maintenance/day_cleanup.h"
#include "tests/backupserver/backup_fixture.h"
#include "tests/support/dated_rows.h"

namespace qorv::testing {
namespace {

TEST_P(BackupServerTest, WithoutSettingsTheFirstPassBacksUpAndTheNextIsADayLater) {
    Start();
    EXPECT_EQ(Ini("servicerunning"), "1");
    // The list runs newest first, so last() is the line from the start and first() below is the
    // one after the pass.
    EXPECT_TRUE(Status().last().endsWith("Next backup scheduled at: 2026-03-28 00:00:00"));
    Pass();
    const QString backup = databaseFolder + "/backup_" + Extension();
    EXPECT_TRUE(QFileInfo(backup).isFile()) << qPrintable(Status().join('\n'));
    EXPECT_EQ(server->ScheduleTime(), EncodeDate(2026, 3, 29));
    EXPECT_EQ(Ini("scheduletime"), ScheduleTimeText(EncodeDate(2026, 3, 29)));
    EXPECT_TRUE(Status().first().endsWith("Next backup scheduled at: 2026-03-29 00:00:00"));
    EXPECT_TRUE(LogLines().isEmpty());

    // Not due: no second backup.
    QFile::remove(backup);
    // Half a day falls short of the one-day period. The first file was removed so that one found
    // now could only be new.
    now += 0.5;
    Pass();
    EXPECT_FALSE(QFileInfo::exists(backup));
    server->FormDestroy();
    EXPECT_EQ(Ini("servicerunning"), "0");
}

TEST_P(BackupServerTest, AfterThreeMissedPeriodsOneBackupBearsTheOldDate) {
    // Due on 25 March at 06:00, with the points of 26, 27 and 28 March gone by as well. One file
    // is made, named after the 25th, and the schedule jumps to the 29th with its time of day kept.
    SetIni("scheduletime", ScheduleTimeText(EncodeDate(2026, 3, 25) + EncodeTime(6, 0, 0)));
    SetIni("filenameformat", "yyyymmdd_hhnnss");
    SetIni("filenametrail", "_x");
    Start();
    Pass();
    EXPECT_TRUE(QFileInfo(databaseFolder + "/backup_20260325_060000_x" + Extension()).isFile());
    EXPECT_EQ(QDir(databaseFolder).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(server->ScheduleTime(), EncodeDate(2026, 3, 29) + EncodeTime(6, 0, 0));
}

TEST_P(BackupServerTest, CleanUpLeavesNothingOlderThanTheAgeInAnyTable) {
    SetIni("deletemeasurements", "1");
    SetIni("deleteperiodcnt", "3");
    SetIni("deleteperiodtype", "6");
    // Three periods of type 6 are 3 x 31 = 93 days, which leads from 28 March 2026 back to 25
    // December 2025, the date in the status line below.
    const TDateTime cutOff = EncodeDate(2026, 3, 28) - 93;
    // The age limit is exclusive: the row 0.001 day (about 86 seconds) before it goes, the one
    // exactly on it stays. Three rows go and two remain in each table.
    InsertDatedRows(db, {cutOff - 200.5, cutOff - 3.25, cutOff - 0.001, cutOff, cutOff + 40});
    Start();
    Pass();
    for (const auto& [table, count] : DatedRowsOlderThan(db, cutOff).asKeyValueRange()) {
        EXPECT_EQ(count, 0) << qPrintable(table);
    }
    for (const auto& [table, count] : DatedRowCounts(db).asKeyValueRange()) {
        EXPECT_EQ(count, 2) << qPrintable(table);
    }
    EXPECT_TRUE(Shown("by deleting data older then 2025-12-25, please wait..."));
    EXPECT_TRUE(Shown("completed"));
    // The backup still holds everything.
    EXPECT_TRUE(QFileInfo(databaseFolder + "/backup_" + Extension()).isFile());
}

QORV_INSTANTIATE_DATABASE_TEST(BackupServerTest);

TEST(BackupSchedule, TheNextScheduleIsTheFirstGridPointNotBeforeNow) {
    // Steps run from the old schedule, not from now. Two weeks from 1 March give the 15th, still
    // before the 20th, then the 29th. A schedule equal to now is returned unchanged. A month-end
    // date stays at the month's end, so 28 February leads to 31 March, not to the 28th.
    const struct {
        TDateTime schedule;
        int type, count;
        TDateTime now, next;
    } cases[] = {
        // A month from the last day of January: the last day of February, then of March.
        {EncodeDate(2026, 1, 31) + 0.25, ptMonth, 1, EncodeDate(2026, 2, 1), EncodeDate(2026, 2, 28) + 0.25},
        {EncodeDate(2026, 2, 28) + 0.25, ptMonth, 1, EncodeDate(2026, 3, 1), EncodeDate(2026, 3, 31) + 0.25},
        {EncodeDate(2026, 3, 1), ptWeek, 2, EncodeDate(2026, 3, 20), EncodeDate(2026, 3, 29)},
        {EncodeDate(2026, 3, 29), ptDay, 1, EncodeDate(2026, 3, 29), EncodeDate(2026, 3, 29)},
        // Settings that would never move the schedule count as one day.
        {EncodeDate(2026, 3, 1), ptDay, 0, EncodeDate(2026, 3, 3) + 0.5, EncodeDate(2026, 3, 4)},
        {EncodeDate(2026, 3, 1), 9, 1, EncodeDate(2026, 3, 3) + 0.5, EncodeDate(2026, 3, 4)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NextScheduleTime(c.schedule, c.type, c.count, c.now), c.next)
            << FormatDateTime("yyyy-mm-dd hh:nn", c.schedule).toStdString() << " type " << c.type;
    }
    // Months count as 31 days and a year as 366, their longest lengths, so that clean-up keeps
    // data rather longer than shorter.
    EXPECT_EQ(CleanupAgeDays(3, ptMonth), 93);
    EXPECT_EQ(CleanupAgeDays(2, ptWeek), 14);
    EXPECT_EQ(CleanupAgeDays(1, 4), 366);
}

TEST(BackupSettings, TheScheduleIsKeptAsACNumber) {
    // Days before the point, time of day after it: .25 is 06:00. Reading takes the leading number
    // and drops the rest; text without one gives 0.
    EXPECT_EQ(ScheduleTimeText(46109.25), "46109.250000");
    EXPECT_EQ(ParseScheduleTime("46109.25abc"), 46109.25);
    EXPECT_EQ(ParseScheduleTime("junk"), 0);
}

}  // namespace
}  // namespace qorv::testing
