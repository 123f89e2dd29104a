#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "datastore/common/date_time.h"
#include "desktop/datatools/tagdata/measurement_rows.h"

class TVardelDatabase;

// The edit operations of the Edit Data form, by their codes.
enum TEditOperation {
    eoSetValue = 1,
    eoAddOffset = 2,
    eoMultiply = 3,
    eoAddSlope = 4,
    eoConvertByTable = 5,
    eoDelete = 6,
    eoRestore = 7,
};

// One run of the Edit Data form: the operation, its numbers, and whether it applies to
// the selected record or to every record of [RangeStart, RangeEnd).
struct TEditRequest {
    int Operation = eoSetValue;
    bool ApplyToAll = false;
    double Value = 0;     // new value, offset, factor or ramp start
    double EndValue = 0;  // ramp end
    int ConversionTableId = 0;
    TDateTime RangeStart = 0;
    TDateTime RangeEnd = 0;
};

// The new value of a record (before rounding) for operations 1 to 4; `slope` is the
// ramp's rise per day.
double EditedRecordValue(int operation, double oldValue, double value, double slope, TDateTime time,
                         TDateTime rangeStart);

// What a calculated tag's history is rebuilt with (its TAGS row).
struct TCalculationSettings {
    int CalcMode = 0;
    double CalcWindow = 0;
    double CalcWindowShift = 0;
    double MedianSpan = 0;
    QString Script;
};

// The writes of the tag data dialog on one tag, each run in one transaction of the
// connection: edit runs and restores of kept values, inserted values, and the rebuild
// of a calculated tag's history. Every run keeps the recent value on the newest
// measurement when it changed or deleted the one it stood on. A failing run is rolled
// back whole; ErrorText then holds a message for the user (empty when the reason is
// only in the connection's LastError).
class TTagDataEditor {
public:
    TTagDataEditor(TVardelDatabase* connection, int tagId, int decimals, bool hasDependants);

    // Called with 0..100 after each step, so that the caller can move its progress bar
    // and let window events through.
    std::function<void(int)> Progress;
    QString ErrorText;

    // Runs the request on the grid's rows (the tag's measurements of the range, in time
    // order): every row with ApplyToAll, else the row `current` alone.
    bool RunEdit(const TEditRequest& request, const std::vector<TMeasurementRow>& rows, int current);
    // Writes the kept values of [start, end) back (start == end: the FLAG 0 row at that
    // time alone); measurements that an edit inserted (FLAG 1) are removed with their
    // rows. Inside the caller's transaction.
    bool RestoreOriginals(TDateTime start, TDateTime end);
    // The value through a table conversion (CNVMODE 0 tables: interpolated, held at
    // the end points).
    bool ConvertByTable(int conversionTableId, double& value);
    // Stores a value entered in the grid: the row at that time is updated or inserted,
    // the recent value and setpoint tags follow, dependants are recalculated.
    bool PostValue(TDateTime time, double value);
    // Deletes the tag's measurements of [start, end) and calculates them anew at every
    // time an input has a measurement there.
    bool RebuildHistory(TDateTime start, TDateTime end, const TCalculationSettings& settings);

private:
    // Runs `work` in a transaction; commits when it returned true and the recent value
    // could be put right, else rolls back.
    bool InTransaction(const std::function<bool()>& work);
    bool RecalculateAt(TDateTime time);
    void Step(TDateTime time, TDateTime start, double factor);
    void Touched(TDateTime time);
    void Exec(const QString& sql, TDateTime time, const double* value = nullptr);
    TDateTime RecentTime();

    TVardelDatabase* connection_;
    int tagId_;
    int decimals_;
    bool hasDependants_;
    // The time of the recent value when the run began (0: none), and whether the run
    // changed or deleted the measurement of that time.
    TDateTime recentTime_ = 0;
    bool recentTouched_ = false;
};
