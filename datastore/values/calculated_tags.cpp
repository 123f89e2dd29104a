#include "datastore/values/calculated_tags.h"

#include <QStringList>
#include <exception>
#include <limits>
#include <vector>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/values/measurement_writer.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/script_runner.h"
#include "datastore/values/tag_value_store.h"

namespace {

QString FailureText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Opens the query that `prepare` sets up and hands each row to `readRow`; the query is
// freed whatever happens.
template <class Prepare, class ReadRow>
void ForEachRow(TVardelDatabase* database, Prepare prepare, ReadRow readRow) {
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(database, true);
        // A failure fails the calculation and the store with it: no savepoint, which
        // would cost two more round trips to a server for every read.
        query->FailureKeepsTransaction = false;
        prepare(query);
        query->Open();
        for (; !query->Eof(); query->Next()) {
            readRow(query);
        }
    } catch (...) {
        FreeQuery(database, query);
        throw;
    }
    FreeQuery(database, query);
}

double FloatOf(const TADOQuery* query, const char* column) {
    return query->FieldByName(QLatin1String(column))->AsFloat();
}

// The calculated tags that use the input, in query order.
std::vector<TCalcTag> ReadDependants(TVardelDatabase* database, int inputTagId) {
    std::vector<TCalcTag> tags;
    ForEachRow(
        database,
        [inputTagId](TADOQuery* query) {
            query->SetSQL(
                QStringLiteral("SELECT TAGS.TAGID, TAGS.CALCWINDOW, TAGS.CALCWINDOWSHIFT, TAGS.MEDIANSPAN, "
                               "TAGS.CALCMODE, TAGS.CALCSCRIPT, TAGS.CALCDISABLED FROM TAGS, INPUTTAGS "
                               "WHERE TAGS.TAGID=INPUTTAGS.TAGID AND INPUTTAGS.INPUTTAGID=") +
                QString::number(inputTagId));
        },
        [&tags](TADOQuery* query) {
            TCalcTag tag;
            tag.TagId = query->FieldByName(QStringLiteral("TAGID"))->AsInteger();
            if (tag.TagId <= 0 || query->FieldByName(QStringLiteral("CALCDISABLED"))->AsInteger() > 0) {
                return;
            }
            tag.CalcMode = query->FieldByName(QStringLiteral("CALCMODE"))->AsInteger();
            tag.CalcWindow = FloatOf(query, "CALCWINDOW");
            tag.CalcWindowShift = FloatOf(query, "CALCWINDOWSHIFT");
            tag.MedianSpan = FloatOf(query, "MEDIANSPAN");
            tag.Script = QString::fromUtf8(query->FieldByName(QStringLiteral("CALCSCRIPT"))->AsBytes());
            tags.push_back(tag);
        });
    return tags;
}

// The calculated tag's own stored times strictly between the input's previous value
// and `time`, and strictly between `time` and the input's next value.
std::vector<TDateTime> StoredTimesNear(TVardelDatabase* database, int tagId, int inputTagId, TDateTime time) {
    std::vector<TDateTime> times;
    ForEachRow(
        database,
        [&](TADOQuery* query) {
            // The tags are parameters: one statement per connection serves every pair.
            query->AddSQL(QStringLiteral("SELECT TIMEOFMEASUREMENT FROM measurements WHERE TAGID=:tagId"));
            query->AddSQL(
                QStringLiteral("AND timeofmeasurement > (select MAX(TimeOfMeasurement) as maxTime from "
                               "measurements WHERE TAGID=:inputTagId AND TIMEOFMEASUREMENT<:ts) AND "
                               "TIMEOFMEASUREMENT<:ts"));
            query->AddSQL(QStringLiteral("UNION"));
            query->AddSQL(QStringLiteral("SELECT TIMEOFMEASUREMENT FROM measurements WHERE TAGID=:tagId"));
            query->AddSQL(
                QStringLiteral("AND timeofmeasurement < (select MIN(TimeOfMeasurement) as minTime from "
                               "measurements WHERE TAGID=:inputTagId AND TIMEOFMEASUREMENT>:ts) AND "
                               "TIMEOFMEASUREMENT>:ts"));
            query->AddSQL(QStringLiteral("ORDER BY TIMEOFMEASUREMENT"));
            SetQueryParam(query->Parameters, QStringLiteral("tagId"), tagId, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("inputTagId"), inputTagId, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("ts"), time, true, 0);
        },
        [&times](TADOQuery* query) {
            times.push_back(query->FieldByName(QStringLiteral("TIMEOFMEASUREMENT"))->AsDateTime());
        });
    return times;
}

// The inputs of a calculated tag in ORDERNR order.
std::unique_ptr<TInputTagList> ReadInputs(TVardelDatabase* database, int tagId) {
    auto inputs = std::make_unique<TInputTagList>();
    ForEachRow(
        database,
        [tagId](TADOQuery* query) {
            query->SetSQL(
                QStringLiteral("SELECT TAGS.TAGID, TAGS.TAGTYPE, TAGS.TAGCODE, TAGS.MINRANGE, TAGS.LOLOLIM, "
                               "TAGS.LOLIM, TAGS.TARGET, TAGS.HILIM, TAGS.HIHILIM, TAGS.MAXRANGE  FROM Tags, "
                               "InputTags WHERE TAGS.TAGID=INPUTTAGS.INPUTTAGID AND INPUTTAGS.TAGID=") +
                QString::number(tagId) + QStringLiteral(" ORDER BY INPUTTAGS.ORDERNR"));
        },
        [&inputs](TADOQuery* query) {
            auto input = std::make_shared<TInputTag>();
            input->TagId = query->FieldByName(QStringLiteral("TAGID"))->AsInteger();
            if (input->TagId <= 0) {
                return;
            }
            input->TagType = query->FieldByName(QStringLiteral("TAGTYPE"))->AsInteger();
            input->TagCode = query->FieldByName(QStringLiteral("TAGCODE"))->AsString();
            input->MinRange = FloatOf(query, "MINRANGE");
            input->LoLoLim = FloatOf(query, "LOLOLIM");
            input->LoLim = FloatOf(query, "LOLIM");
            input->Target = FloatOf(query, "TARGET");
            input->HiLim = FloatOf(query, "HILIM");
            input->HiHiLim = FloatOf(query, "HIHILIM");
            input->MaxRange = FloatOf(query, "MAXRANGE");
            inputs->push_back(std::move(input));
        });
    return inputs;
}

// On PostgreSQL, what a recalculation reads first for one calculated tag, in one
// statement: rows with k = 0 are the tag's stored times near the input's (as
// StoredTimesNear, ascending), row k = n the newest history row of the n-th input before
// the window's end ($5; a null time when there is none). $1 the calculated tag, $2 the
// input, $3 the input's time, $4 the inputs' ids. Row comparisons on (TAGID,
// TIMEOFMEASUREMENT) leave the server only the key index of both, whatever the values:
// the plan is made once for every run.
QString NearTimesAndNewestSql(bool strictly) {
    return QStringLiteral(
               "SELECT 0 AS k, n.TIMEOFMEASUREMENT AS ts, NULL::float8 AS val FROM ("
               "SELECT TIMEOFMEASUREMENT FROM measurements WHERE (TAGID, TIMEOFMEASUREMENT) > ($1, "
               "(SELECT p.TIMEOFMEASUREMENT FROM (SELECT TAGID, TIMEOFMEASUREMENT FROM measurements "
               "WHERE (TAGID, TIMEOFMEASUREMENT) < ($2, $3) ORDER BY TAGID DESC, TIMEOFMEASUREMENT DESC "
               "LIMIT 1) AS p WHERE p.TAGID = $2)) AND (TAGID, TIMEOFMEASUREMENT) < ($1, $3) "
               "UNION ALL "
               "SELECT TIMEOFMEASUREMENT FROM measurements WHERE (TAGID, TIMEOFMEASUREMENT) < ($1, "
               "(SELECT p.TIMEOFMEASUREMENT FROM (SELECT TAGID, TIMEOFMEASUREMENT FROM measurements "
               "WHERE (TAGID, TIMEOFMEASUREMENT) > ($2, $3) ORDER BY TAGID, TIMEOFMEASUREMENT "
               "LIMIT 1) AS p WHERE p.TAGID = $2)) AND (TAGID, TIMEOFMEASUREMENT) > ($1, $3)"
               ") AS n "
               "UNION ALL "
               "SELECT t.k, m.TIMEOFMEASUREMENT, m.MEASUREDVALUE FROM unnest($4::integer[]) WITH ORDINALITY "
               "AS t(id, k) LEFT JOIN LATERAL (SELECT TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE FROM "
               "measurements WHERE (TAGID, TIMEOFMEASUREMENT) %1 (t.id, $5) ORDER BY TAGID DESC, "
               "TIMEOFMEASUREMENT DESC LIMIT 1) AS m ON m.TAGID = t.id "
               "ORDER BY 1, 2")
        .arg(strictly ? QStringLiteral("<") : QStringLiteral("<="));
}

// A float8 as the server writes it.
double FloatOfText(const QVariant& text) {
    if (text.isNull()) {
        return std::numeric_limits<double>::quiet_NaN();  // no value
    }
    const QString value = text.toString();
    if (value == QLatin1String("Infinity")) {
        return std::numeric_limits<double>::infinity();
    }
    if (value == QLatin1String("-Infinity")) {
        return -std::numeric_limits<double>::infinity();
    }
    if (value == QLatin1String("NaN")) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok) {
        throw EDatabaseError(QStringLiteral("'%1' is not a valid number").arg(value));
    }
    return number;
}

TDateTime DateTimeOfText(const QVariant& text) {
    TDateTime time = 0;
    if (!DateTimeFromDatabase(text, time)) {
        throw EDatabaseError(QStringLiteral("'%1' is not a valid date and time").arg(text.toString()));
    }
    return time;
}

// Inside a batch on PostgreSQL: writes the batch's waiting rows and reads the tag's
// stored times near the input's `time` and its inputs' newest rows for `window` in one
// round trip (a calculation per stored value otherwise costs three). False when that is
// not possible here; the caller then flushes and reads as usual. Throws EDatabaseError.
bool ReadNearTimesAndNewest(TVardelDatabase* database, const TCalcTag& tag, int inputTagId, TDateTime time,
                            const TCalcWindow& window, std::vector<TDateTime>& times,
                            TPrefetchedNewest& newest) {
    if (database->Dialect != kDialectPostgreSQL) {
        return false;
    }
    const TInsertSpeeder* speeder = database->InsertSpeeders.Find(tag.TagId);
    if (!speeder || !speeder->Inputs || speeder->Inputs->empty()) {
        return false;
    }
    newest.InputIds.clear();
    QStringList ids;
    for (const std::shared_ptr<TInputTag>& input : *speeder->Inputs) {
        newest.InputIds.push_back(input ? input->TagId : 0);
        ids << QString::number(newest.InputIds.back());
    }
    const bool strictly = NewestStrictlyBefore(window.Start, window.End, tag.CalcMode, false);
    const TMeasurementWriter::TPostgresRead read{
        strictly ? QStringLiteral("calc_reads_before") : QStringLiteral("calc_reads_until"),
        NearTimesAndNewestSql(strictly),
        QStringLiteral("%1,%2,'%3','{%4}','%5'")
            .arg(tag.TagId)
            .arg(inputTagId)
            .arg(SqlDateTimeText(time), ids.join(QLatin1Char(',')), SqlDateTimeText(window.End))};
    std::vector<std::vector<QVariant>> rows;
    if (!TMeasurementWriter::Of(database)->FlushAndRead(read, rows)) {
        return false;
    }
    times.clear();
    newest.Rows.assign(newest.InputIds.size(), TNewestRow{});
    for (const std::vector<QVariant>& row : rows) {
        if (row.size() != 3) {
            throw EDatabaseError(QStringLiteral("Unexpected result of the calculation's reads"));
        }
        const int k = row[0].toInt();
        if (k == 0) {
            const TDateTime stored = DateTimeOfText(row[1]);
            // Each time once, as a UNION gives it.
            if (times.empty() || times.back() != stored) {
                times.push_back(stored);
            }
        } else if (k <= static_cast<int>(newest.Rows.size()) && !row[1].isNull()) {
            TNewestRow& found = newest.Rows[static_cast<std::size_t>(k - 1)];
            found.Found = true;
            found.Time = DateTimeOfText(row[1]);
            found.Value = FloatOfText(row[2]);
        }
    }
    return true;
}

}  // namespace

bool HasCalculationScript(const QString& script) {
    return script.trimmed().size() >= 2;
}

namespace {

// The stored values of one dependant near the input's time, then the value for the
// time itself; false at the first calculation that fails.
bool RecalculateTag(TVardelDatabase* database, TMeasurementWriter* writer, const TCalcTag& tag, int inputTagId,
                    TDateTime time, bool recentOnly, int depth) {
    const TCalcWindow window = WindowOfInputTime(time, tag.CalcMode, tag.CalcWindow, tag.CalcWindowShift);
    TPrefetchedNewest newest;
    bool prefetched = false;
    if (!recentOnly) {
        std::vector<TDateTime> times;
        prefetched = ReadNearTimesAndNewest(database, tag, inputTagId, time, window, times, newest);
        if (!prefetched) {
            writer->FlushHistory();
            times = StoredTimesNear(database, tag.TagId, inputTagId, time);
        }
        for (const TDateTime stored : times) {
            const TCalcWindow near = WindowOfStoredTime(stored, tag.CalcMode, tag.CalcWindow, tag.CalcWindowShift);
            if (!CalculateTag(database, tag.TagId, near.Time, near.Start, near.End, tag.CalcMode, tag.MedianSpan,
                              tag.Script, recentOnly, depth)) {
                return false;
            }
        }
        // Those calculations stored values: the inputs' rows are read again.
        prefetched = prefetched && times.empty();
    }
    return CalculateTag(database, tag.TagId, window.Time, window.Start, window.End, tag.CalcMode, tag.MedianSpan,
                        tag.Script, recentOnly, depth, prefetched ? &newest : nullptr);
}

// A run of failures of a calculated tag is reported once, at its first failure.
void NoteCalculation(TVardelDatabase* database, int tagId, bool calculated) {
    if (calculated) {
        database->FailingCalculations.remove(tagId);
        return;
    }
    if (database->FailingCalculations.contains(tagId)) {
        return;
    }
    database->FailingCalculations.insert(tagId);
    if (database->CalculationFailureLog) {
        database->CalculationFailureLog(tagId, database->LastError.simplified());
    }
}

}  // namespace

bool RecalculateDependants(TVardelDatabase* database, int inputTagId, TDateTime time, bool recentOnly,
                           int depth) {
    try {
        TMeasurementWriter* writer = TMeasurementWriter::Of(database);
        // The input's values waiting in a batch must be readable: written here, or with
        // the first reads of each tag below. The reads of recent rows flush those.
        const bool flushWithReads = !recentOnly && database->Dialect == kDialectPostgreSQL && writer->Deferring();
        if (!flushWithReads) {
            writer->FlushHistory();
        }
        // Held here: storing a result may refresh the speeder and drop its list.
        std::shared_ptr<const std::vector<TCalcTag>> tags;
        TInsertSpeeder* speeder = database->InsertSpeeders.Find(inputTagId);
        if (speeder) {
            tags = speeder->Dependants;
        }
        if (!tags) {
            tags = std::make_shared<const std::vector<TCalcTag>>(ReadDependants(database, inputTagId));
            if (speeder) {
                speeder->Dependants = tags;
            }
        }
        if (tags->empty()) {
            writer->Flush();
        }
        // A tag that cannot be calculated (a broken script) costs only its own values: the
        // others are still calculated. A failure to store a result ends the run.
        bool allCalculated = true;
        QString firstError;
        for (const TCalcTag& tag : *tags) {
            const int storeFailuresBefore = database->SaveFailures;
            const bool calculated = RecalculateTag(database, writer, tag, inputTagId, time, recentOnly, depth);
            NoteCalculation(database, tag.TagId, calculated);
            if (calculated) {
                continue;
            }
            if (allCalculated) {
                allCalculated = false;
                firstError = database->LastError;
            }
            if (database->SaveFailures > storeFailuresBefore || !database->Connected()) {
                break;
            }
        }
        if (!allCalculated) {
            database->LastError = firstError;
        }
        return allCalculated;
    } catch (const std::exception& error) {
        database->LastError = NowText() +
                              QStringLiteral(" Failed to insert calculated records! Exception: ") +
                              FailureText(error);
        return false;
    }
}

bool CalculateTag(TVardelDatabase* database, int tagId, TDateTime time, TDateTime start, TDateTime end,
                  int calcMode, double medianSpan, const QString& script, bool recentOnly, int depth,
                  const TPrefetchedNewest* newest) {
    if (recentOnly && end > start) {
        return true;
    }
    const QString tag = QString::number(tagId);
    try {
        TInsertSpeeder* speeder = database->GetInsertSpeeder(tagId);
        if (!speeder) {
            database->LastError = NowText() + QStringLiteral(" No insert speeder found for TagID: ") + tag;
            return false;
        }
        if (!speeder->Inputs) {
            speeder->Inputs = ReadInputs(database, tagId);
        }
        // A copy: storing the result may refresh or drop the speeder.
        const TInputTagList inputs = *speeder->Inputs;

        // Rows read beforehand serve while they are the rows of these inputs.
        const std::vector<TNewestRow>* newestRows = nullptr;
        if (newest && newest->InputIds.size() == inputs.size() && newest->Rows.size() == inputs.size()) {
            newestRows = &newest->Rows;
            for (std::size_t index = 0; index < inputs.size(); ++index) {
                if (newest->InputIds[index] != (inputs[index] ? inputs[index]->TagId : 0)) {
                    newestRows = nullptr;
                    break;
                }
            }
        }
        TInputElements inputData;
        if (!CollectInputData(database, inputs, start, end, calcMode, medianSpan, inputData, recentOnly,
                              newestRows)) {
            return false;
        }
        if (inputData.size() < inputs.size()) {
            database->LastError = NowText() + QStringLiteral(" aInputData is incomplete for TagID: ") + tag;
            return false;
        }
        QVariant result;
        if (!RunCalculationScript(database, inputData, script, result)) {
            database->LastError += QStringLiteral(" (TagID: ") + tag + QLatin1Char(')');
            return false;
        }
        double value = 0;
        if (!ScriptResultAsNumber(result, value)) {
            return true;
        }
        return StoreTagValue(database, tagId, time, value, recentOnly, depth);
    } catch (const std::exception& error) {
        database->LastError = NowText() + QStringLiteral(" Failed to insert calculated record for TagID: ") +
                              tag + QStringLiteral("! Exception: ") + FailureText(error);
        return false;
    }
}
