#pragma once

#include <QString>
#include <functional>
#include <map>
#include <utility>

#include "alarmscanner/checks/level_kinds.h"
#include "datastore/common/date_time.h"
#include "messenger/qorvmsgr.h"

class TADOQuery;
class TStatusDisplay;
class TVardelDatabase;

// The checks of one alarm tag: its newest value (or the average over its alarm window)
// against its four level limits with hysteresis, and the age of that value against its
// time limit. Each limit keeps at most one messenger alarm, whose number stands in the
// tag's alarm column for that limit: -1 none, n raised, -n acknowledged by a user (still
// updated and solved as n). Raises, updates and solves also go to the status list.
//
// A check that fails records its reason in ErrorText and returns false; the messenger's
// refusals are no failures (a refused raise leaves -1 and is tried again next pass).
class TAlarmChecks {
public:
    TAlarmChecks(TVardelDatabase& database, TStatusDisplay& statusDisplay, QString& errorText);
    ~TAlarmChecks();
    TAlarmChecks(const TAlarmChecks&) = delete;
    TAlarmChecks& operator=(const TAlarmChecks&) = delete;

    // Null when the messenger is not available.
    void SetMessenger(MESSENGERAPIHANDLE* messenger) { messenger_ = messenger; }
    // The clock of the time-limit check (Now by default).
    void SetClock(std::function<TDateTime()> clock) { clock_ = std::move(clock); }

    // Checks the current row of `tagRow`, a row of TAGS joined with its PARAMS row.
    bool CheckTag(const TADOQuery& tagRow);
    // Level checks of the current tag row; `level` as in kLevelKinds.
    bool CheckLowLevel(int level, double value, double hysteresis);
    bool CheckHighLevel(int level, double value, double hysteresis);
    bool CheckTimeLimit(TDateTime timeOfValue);
    // The location's code path from the topmost location down and its own name; false
    // when the walk does not end at the tree's root (a location under Deleted Items).
    bool GetLocationPath(int locationId, QString& codePath, QString& locationName);

    // The value last reported in a level message, per tag and level: each limit's
    // alarm moves on its own, so a solve of one limit must not drop another's value.
    std::map<std::pair<int, int>, double> ReportedValues;

private:
    bool CheckLevel(const TLevelKind& kind, double value, double hysteresis);
    // Runs a step on dataQuery; a failure closes it and leaves the reason in ErrorText.
    bool ValueStep(const std::function<void()>& step);
    bool ReadNewestValue(int tagId, TDateTime& time, double& value, bool& found);
    bool AverageOverWindow(int tagId, TDateTime end, double window, double& value);
    void SetAlarmColumn(const char* column, int tagId, int number);
    void ShowLine(const QString& text);

    TVardelDatabase& database_;
    TStatusDisplay& statusDisplay_;
    QString& errorText_;
    MESSENGERAPIHANDLE* messenger_ = nullptr;
    std::function<TDateTime()> clock_;
    const TADOQuery* row_ = nullptr;
    TADOQuery* errorQuery_;
    TADOQuery* dataQuery_;
    TADOQuery* locQuery_;
};
