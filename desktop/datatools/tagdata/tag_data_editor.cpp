/*
 * Changes the stored measurements of one tag and keeps its recent value and dependent tags in
 * step. RunEdit, PostValue and RebuildHistory hand their work as a lambda to InTransaction, which
 * notes the time of the recent value first, runs the work, and then commits or rolls back on its
 * result. During the work, Touched or the rebuild marks that the measurement under the recent
 * value was changed or removed, and InTransaction then reads the recent value back from the
 * history before the commit. RestoreOriginals and ConvertByTable open no transaction themselves;
 * RunEdit calls them inside its own.
 */
#include "desktop/datatools/tagdata/tag_data_editor.h"

#include <exception>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/calculated_tags.h"
#include "datastore/values/device_value_conversion.h"
#include "datastore/values/measurement_store.h"
#include "datastore/values/original_values.h"

// Times are in days, so the slope counts per day from rangeStart. With value 10, slope 5 and a
// record 1.5 days into the range, set value and ramp give 17.5; an offset on an old value of 3
// gives 20.5; a factor ignores the slope and gives 30.
double EditedRecordValue(int operation, double oldValue, double value, double slope, TDateTime time,
                         TDateTime rangeStart) {
    switch (operation) {
        case eoMultiply:
            return oldValue * value;
        case eoAddOffset:
            return value + oldValue + (time - rangeStart) * slope;
        default:  // set value and ramp add nothing of the old value
            return value + (time - rangeStart) * slope;
    }
}

TTagDataEditor::TTagDataEditor(TVardelDatabase* connection, int tagId, int decimals, bool hasDependants)
    : connection_(connection), tagId_(tagId), decimals_(decimals), hasDependants_(hasDependants) {}

// The factor is 100 divided by the range length, so the result is a percentage: in a range of 2
// days the factor is 50, and a record 1.5 days in reports 75. The cast drops the fraction.
void TTagDataEditor::Step(TDateTime time, TDateTime start, double factor) {
    if (Progress) {
        Progress(static_cast<int>((time - start) * factor));
    }
}

// Compares through SameMeasurementTime instead of ==. A recentTime_ of 0 means that the tag had no
// recent value, so nothing can match it. The mark stays set until the next InTransaction clears
// it.
void TTagDataEditor::Touched(TDateTime time) {
    if (recentTime_ > 0 && SameMeasurementTime(time, recentTime_)) {
        recentTouched_ = true;
    }
}

// Gives 0 when the tag has no row in RECENTVALUES. The query is freed on both paths, and an
// exception passes on to InTransaction, which turns it into ErrorText.
TDateTime TTagDataEditor::RecentTime() {
    TADOQuery* query = NewQuery(connection_, true);
    TDateTime time = 0;
    try {
        query->SetSQL(QStringLiteral("SELECT TIMEOFMEASUREMENT FROM RECENTVALUES WHERE TAGID=:tagID"));
        SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId_, false, 0);
        query->Open();
        if (!query->Eof()) {
            time = query->Fields(0)->AsDateTime();
        }
    } catch (...) {
        FreeQuery(connection_, query);
        throw;
    }
    FreeQuery(connection_, query);
    return time;
}

// Runs one writing statement for this tag. The SQL must use :tagID and :ts, and :val exactly when
// a value pointer is passed, because that parameter is bound only then. A database exception frees
// the query and goes on to the caller.
void TTagDataEditor::Exec(const QString& sql, TDateTime time, const double* value) {
    TADOQuery* query = NewQuery(connection_, false);
    try {
        query->SetSQL(sql);
        SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId_, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("ts"), time, true, 0);
        if (value) {
            SetQueryParam(query->Parameters, QStringLiteral("val"), *value, false, 0);
        }
        query->ExecSQL();
    } catch (...) {
        FreeQuery(connection_, query);
        throw;
    }
    FreeQuery(connection_, query);
}

// Call this after the measurement at that time has been written, so that the dependants are
// calculated from the new state. A tag without dependants counts as success.
bool TTagDataEditor::RecalculateAt(TDateTime time) {
    if (!hasDependants_) {
        return true;
    }
    if (!RecalculateDependants(connection_, tagId_, time, false, 1)) {
        ErrorText = connection_->LastError;
        return false;
    }
    return true;
}

// Runs must not be nested, as each one resets ErrorText, recentTouched_ and recentTime_. A false
// result and a standard exception end the same way, in a roll-back.
bool TTagDataEditor::InTransaction(const std::function<bool()>& work) {
    ErrorText.clear();
    recentTouched_ = false;
    bool ok = false;
    try {
        connection_->BeginTrans();
        // Read before the work, because the work may itself move or remove the recent value, and
        // Touched needs the time it had at the start.
        recentTime_ = RecentTime();
        ok = work();
        // Done once after all writes and still inside the transaction, so a failure here also
        // undoes the work.
        if (ok && recentTouched_ && !RecentValueFromHistory(connection_, tagId_)) {
            ErrorText = connection_->LastError;
            ok = false;
        }
        if (ok) {
            connection_->CommitTrans();
        }
    } catch (const std::exception& error) {
        ErrorText = QString::fromUtf8(error.what());
        ok = false;
    }
    // BeginTrans itself may have thrown, in which case there is nothing to roll back.
    if (!ok && connection_->InTransaction()) {
        connection_->RollbackTrans();
    }
    if (!ok) {
        // The connection may hold a recent state that the roll-back undid.
        connection_->FreeRecentSpeeders();
    }
    return ok;
}

// Edits a copy of the rows, so the caller's list keeps the old values and has to be reloaded
// afterwards. Even a single selected record is changed only if its time lies in [RangeStart,
// RangeEnd).
bool TTagDataEditor::RunEdit(const TEditRequest& request, const std::vector<TMeasurementRow>& rows, int current) {
    const TDateTime left = request.RangeStart;
    const TDateTime right = request.RangeEnd;
    if (request.Operation == eoRestore) {
        return InTransaction([&] {
            if (request.ApplyToAll) {
                return RestoreOriginals(left, right);
            }
            // No selected record is not an error: the run succeeds without a change.
            if (current < 0 || current >= static_cast<int>(rows.size())) {
                return true;
            }
            const TDateTime time = rows[current].Time;
            // Equal bounds choose the single-time branch of RestoreOriginals; a half-open range of
            // no length would match nothing.
            return RestoreOriginals(time, time);
        });
    }
    const bool ranged = right > left;
    // Going from 10 to 20 over 2 days gives 5 per day. The slope is worked out for every
    // operation, so a set value or an offset is the same for all records only when EndValue equals
    // Value. An empty range gets slope 0 instead of a division by zero.
    const double slope = ranged ? (request.EndValue - request.Value) / (right - left) : 0;
    const double factor = ranged ? 100 / (right - left) : 1;
    std::vector<TMeasurementRow> edited = rows;
    return InTransaction([&] {
        int index = request.ApplyToAll ? 0 : current;
        // With ApplyToAll an empty list passes this test; the loop then stops at once, and the
        // check for empty rows further down keeps back() from being called on nothing.
        if (index < 0 || (!request.ApplyToAll && index >= static_cast<int>(edited.size()))) {
            return true;  // no record selected
        }
        bool ok = true;
        // Tells that the run got past the newest row, which decides whether the recent value has
        // to follow.
        bool pastEnd = false;
        for (; ok; ++index) {
            if (index >= static_cast<int>(edited.size())) {
                pastEnd = true;
                break;
            }
            const TDateTime time = edited[index].Time;
            const double old = edited[index].Value;
            Step(time, left, factor);
            if (time >= left && time < right) {
                // Must come before the write, while the old value is still the stored one.
                if (!SaveOriginalValue(connection_, tagId_, time, old, 0)) {
                    return false;
                }
                Touched(time);
                if (request.Operation == eoDelete) {
                    DeleteOriginalValue(connection_, tagId_, time);
                    Exec(QStringLiteral("DELETE FROM MEASUREMENTS WHERE TAGID=:tagID AND TIMEOFMEASUREMENT=:ts"),
                         time);
                    // Erasing moves the next row into this place, so the index steps back to
                    // cancel the loop's ++index. Deleting row 1 of rows 0 to 2 leaves index 0, and
                    // the next pass handles the former row 2 at index 1.
                    edited.erase(edited.begin() + index--);
                } else {
                    double value = old;
                    if (request.Operation == eoConvertByTable) {
                        // On failure the value is still the old one. The update below still runs,
                        // but ok is false, so the recalculation is skipped, the loop ends and the
                        // roll-back undoes the write.
                        ok = ConvertByTable(request.ConversionTableId, value);
                    } else {
                        value = EditedRecordValue(request.Operation, old, request.Value, slope, time, left);
                    }
                    value = RoundEditedValue(value, decimals_);
                    Exec(QStringLiteral("UPDATE MEASUREMENTS SET MEASUREDVALUE=:val WHERE TAGID=:tagID AND "
                                        "TIMEOFMEASUREMENT=:ts"),
                         time, &value);
                    // Keeps the copy equal to the table, because the newest row's value is taken
                    // from it at the end.
                    edited[index].Value = value;
                }
                ok = ok && RecalculateAt(time);
            }
            if (!request.ApplyToAll) {
                // True when the selected row was the last. After deleting row 4 of five, index is
                // 3 and four rows remain, so 3 + 1 >= 4 holds and back() is the new newest row.
                pastEnd = ok && index + 1 >= static_cast<int>(edited.size());
                break;
            }
        }
        // The recent value follows a change of the grid's newest record (when the recent
        // value stood on a changed record, the run ends by reading it from the history).
        if (ok && pastEnd && !edited.empty() && !recentTouched_) {
            ok = SaveMeasurement(connection_, tagId_, edited.back().Time, edited.back().Value, 0, 1.0, 0.0, 0, true,
                                 0.0);
            if (!ok) {
                ErrorText = connection_->LastError;
            }
        }
        return ok;
    });
}

bool TTagDataEditor::RestoreOriginals(TDateTime start, TDateTime end) {
    const double factor = end > start ? 100 / (end - start) : 1;
    struct TKept {
        TDateTime Time;
        double Value;
        int Flag;
    };
    // The rows are collected first and the query is freed before any write, since the loop below
    // deletes from the same table that the query reads.
    std::vector<TKept> kept;
    TADOQuery* query = NewQuery(connection_, true);
    try {
        if (start == end) {
            query->SetSQL(QStringLiteral("SELECT * FROM ORIGINALVALUES WHERE TAGID=:tagID AND "
                                         "TIMEOFMEASUREMENT=:ts AND FLAG=0"));
            SetQueryParam(query->Parameters, QStringLiteral("ts"), start, true, 0);
        } else {
            query->SetSQL(QStringLiteral("SELECT * FROM ORIGINALVALUES WHERE TAGID=:tagID AND "
                                         "TIMEOFMEASUREMENT>=:sop AND TIMEOFMEASUREMENT<:eop ORDER BY "
                                         "TIMEOFMEASUREMENT"));
            SetQueryParam(query->Parameters, QStringLiteral("sop"), start, true, 0);
            SetQueryParam(query->Parameters, QStringLiteral("eop"), end, true, 0);
        }
        SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId_, false, 0);
        query->Open();
        for (; !query->Eof(); query->Next()) {
            kept.push_back({query->FieldByName(QStringLiteral("TIMEOFMEASUREMENT"))->AsDateTime(),
                            query->FieldByName(QStringLiteral("MEASUREDVALUE"))->AsFloat(),
                            query->FieldByName(QStringLiteral("FLAG"))->AsInteger()});
        }
        FreeQuery(connection_, query);

        for (const TKept& row : kept) {
            Step(row.Time, start, factor);
            Touched(row.Time);
            // Deleting first lets the insert below work whether or not a measurement still stands
            // at this time.
            Exec(QStringLiteral("DELETE FROM MEASUREMENTS WHERE TAGID=:tagID AND TIMEOFMEASUREMENT=:ts"), row.Time);
            if (row.Flag == 1) {
                // A measurement an edit inserted has no value to go back to: it goes.
                Exec(QStringLiteral("DELETE FROM ORIGINALVALUES WHERE TAGID=:tagID AND TIMEOFMEASUREMENT=:ts AND "
                                    "FLAG=1"),
                     row.Time);
            } else {
                // The FLAG 0 row itself stays in ORIGINALVALUES, so the same value can be restored
                // again later.
                Exec(QStringLiteral("INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) "
                                    "VALUES(:tagID,:ts,:val)"),
                     row.Time, &row.Value);
            }
            if (!RecalculateAt(row.Time)) {
                return false;
            }
        }
    } catch (const std::exception& error) {
        FreeQuery(connection_, query);
        ErrorText = QString::fromUtf8(error.what());
        return false;
    }
    return true;
}

bool TTagDataEditor::ConvertByTable(int conversionTableId, double& value) {
    // Converts a copy, so that the caller's value is unchanged when the conversion fails.
    double converted = value;
    if (!ConvertDeviceValue(connection_, conversionTableId, converted, 0, 1.0, 0.0)) {
        ErrorText = connection_->LastError;
        return false;
    }
    value = converted;
    return true;
}

// The value is stored as given; the rounding to the tag's decimals that RunEdit does is not
// applied here.
bool TTagDataEditor::PostValue(TDateTime time, double value) {
    return InTransaction([&] {
        if (!SaveMeasurement(connection_, tagId_, time, value, 0, 1.0, 0.0, 0, false, 0)) {
            ErrorText = connection_->LastError;
            return false;
        }
        // The recent value already follows a newer value; an update of the row it
        // stands on is put right at the end.
        Touched(time);
        return RecalculateAt(time);
    });
}

bool TTagDataEditor::RebuildHistory(TDateTime start, TDateTime end, const TCalculationSettings& settings) {
    const double factor = end > start ? 100 / (end - start) : 1;
    return InTransaction([&] {
        TADOQuery* query = NewQuery(connection_, true);
        // The DISTINCT query gives each time once, even when several inputs have a measurement at
        // it, so the tag is calculated once per input time. If no input has a measurement in the
        // range, the tag's history there ends up empty.
        std::vector<TDateTime> times;
        try {
            query->SetSQL(QStringLiteral("SELECT DISTINCT(TIMEOFMEASUREMENT) as ts FROM MEASUREMENTS WHERE "
                                         "TIMEOFMEASUREMENT>=:sop AND TIMEOFMEASUREMENT<:eop AND TAGID IN "
                                         "(SELECT INPUTTAGID FROM INPUTTAGS WHERE TAGID=:tagID) ORDER BY ts"));
            SetQueryParam(query->Parameters, QStringLiteral("sop"), start, true, 0);
            SetQueryParam(query->Parameters, QStringLiteral("eop"), end, true, 0);
            SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId_, false, 0);
            query->Open();
            for (; !query->Eof(); query->Next()) {
                times.push_back(query->Fields(0)->AsDateTime());
            }
        } catch (...) {
            FreeQuery(connection_, query);
            throw;
        }
        FreeQuery(connection_, query);

        TADOQuery* removal = NewQuery(connection_, false);
        try {
            removal->SetSQL(QStringLiteral("DELETE FROM MEASUREMENTS WHERE TAGID=:tagID AND "
                                           "TIMEOFMEASUREMENT>=:sop AND TIMEOFMEASUREMENT<:eop"));
            SetQueryParam(removal->Parameters, QStringLiteral("tagID"), tagId_, false, 0);
            SetQueryParam(removal->Parameters, QStringLiteral("sop"), start, true, 0);
            SetQueryParam(removal->Parameters, QStringLiteral("eop"), end, true, 0);
            removal->ExecSQL();
        } catch (...) {
            FreeQuery(connection_, removal);
            throw;
        }
        FreeQuery(connection_, removal);
        // The removal above took away the measurement under the recent value, so InTransaction
        // must read it anew once the calculations below have filled the range.
        if (recentTime_ >= start && recentTime_ < end) {
            recentTouched_ = true;
        }

        // Runs in time order, oldest first, and one failed calculation stops the loop; the
        // roll-back then also brings back the deleted history.
        for (const TDateTime time : times) {
            Step(time, start, factor);
            const TCalcWindow window =
                WindowOfInputTime(time, settings.CalcMode, settings.CalcWindow, settings.CalcWindowShift);
            if (!CalculateTag(connection_, tagId_, window.Time, window.Start, window.End, settings.CalcMode,
                              settings.MedianSpan, settings.Script, false, 1)) {
                // The reason stays in the connection's last error, as a failing
                // calculation says nothing more.
                return false;
            }
        }
        return true;
    });
}
