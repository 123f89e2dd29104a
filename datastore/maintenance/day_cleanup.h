#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "datastore/common/date_time.h"

class TVardelDatabase;

// Deletes old rows day by day, so each statement stays small however much is deleted:
// one step per day from the oldest row of the first table up to the cut-off, each step
// deleting in every table the rows of its day. The first and the last step, and a step
// after a failed delete of that table, delete everything older than the end of their
// day, so rows older than the first day, or stored meanwhile with an old time, go too.

struct TCleanupTable {
    QString Table;
    QString TimeColumn;
    // Only when the table exists.
    bool Optional = false;
    // A further condition on the rows deleted ("DISPLAYMODE=2"); empty for none.
    QString Condition;
};

// The tables the backup server cleans, in order: measurements, kept original values,
// location comments, the activity and access logs, and the messenger history.
const QList<TCleanupTable>& StandardCleanupTables();

// The desktop's clean-up: the standard tables, then the digital assets stored as
// documents (DISPLAYMODE 2), and the messenger history only when asked for.
QList<TCleanupTable> DataToolsCleanupTables(bool withMessengerHistory);

// Age of the rows the clean-up deletes, in days: weeks of 7, months of 31, years of 366
// (any other period type counts as years).
int CleanupAgeDays(int deletePeriodCount, int deletePeriodType);
// Midnight starting the first day that is kept.
TDateTime CleanupCutOff(TDateTime now, int deletePeriodCount, int deletePeriodType);

struct TCleanupCallbacks {
    // Before each step: its number (from 1), the number of steps, the day.
    std::function<void(int step, int steps, TDateTime day)> Step;
    // A delete that failed; the clean-up goes on with the next one.
    std::function<void(const QString& text)> DeleteFailed;
    // Asked between days; true ends the clean-up there (the days done stay deleted).
    std::function<bool()> StopRequested;
};

struct TCleanupResult {
    bool Ok = false;
    int Steps = 0;
    // Why the clean-up ended early (not for single failed deletes).
    QString Error;
    // Ended by StopRequested (Ok is then false).
    bool Stopped = false;
};

// Deletes every row older than `cutOff` (midnight) from the tables. The first table's
// oldest row gives the first day; with nothing older there, one step at the cut-off
// still clears the other tables. Each day's deletes commit together; each statement may
// run `timeoutSeconds`.
TCleanupResult CleanUpByDay(TVardelDatabase& connection, const QList<TCleanupTable>& tables, TDateTime cutOff,
                            const TCleanupCallbacks& callbacks = {}, int timeoutSeconds = 900);
