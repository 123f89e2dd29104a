#include "datastore/values/calculated_tags.h"

#include <exception>
#include <vector>

#include "datastore/sql/connection.h"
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

}  // namespace

bool RecalculateDependants(TVardelDatabase* database, int inputTagId, TDateTime time, bool recentOnly,
                           int depth) {
    try {
        // The input's values waiting in a batch must be readable.
        TMeasurementWriter::Of(database)->Flush();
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
        for (const TCalcTag& tag : *tags) {
            if (!recentOnly) {
                for (const TDateTime stored : StoredTimesNear(database, tag.TagId, inputTagId, time)) {
                    const TCalcWindow window =
                        WindowOfStoredTime(stored, tag.CalcMode, tag.CalcWindow, tag.CalcWindowShift);
                    if (!CalculateTag(database, tag.TagId, window.Time, window.Start, window.End,
                                      tag.CalcMode, tag.MedianSpan, tag.Script, recentOnly, depth)) {
                        return false;
                    }
                }
            }
            const TCalcWindow window =
                WindowOfInputTime(time, tag.CalcMode, tag.CalcWindow, tag.CalcWindowShift);
            if (!CalculateTag(database, tag.TagId, window.Time, window.Start, window.End, tag.CalcMode,
                              tag.MedianSpan, tag.Script, recentOnly, depth)) {
                return false;
            }
        }
        return true;
    } catch (const std::exception& error) {
        database->LastError = NowText() +
                              QStringLiteral(" Failed to insert calculated records! Exception: ") +
                              FailureText(error);
        return false;
    }
}

bool CalculateTag(TVardelDatabase* database, int tagId, TDateTime time, TDateTime start, TDateTime end,
                  int calcMode, double medianSpan, const QString& script, bool recentOnly, int depth) {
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

        TInputElements inputData;
        if (!CollectInputData(database, inputs, start, end, calcMode, medianSpan, inputData, recentOnly)) {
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
