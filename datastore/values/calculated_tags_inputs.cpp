/*
 * Turns the input tags of a calculation into array elements for its script: the value, extremes,
 * times, values and limits of an input over one window. CollectInputData flushes waiting history
 * and passes one query object through the reads, so a read closes it before the next sets its SQL.
 * SummarizeInput starts from the input's newest row and lets AggregateWindow, then AngleMean,
 * overwrite that when history has values in the window. ElementOf makes the summary text and
 * InputDataText joins the elements. The newest row may be read beforehand, so NewestStrictlyBefore
 * must agree with the bounds SummarizeInput uses.
 */
#include "datastore/values/calculated_tags_inputs.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "datastore/values/calculated_tags_script.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/values/measurement_writer.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/sqlite_functions.h"

namespace {

// The circular mean of angles: the mean of sines and cosines of the angles turned by
// half a circle, turned back.
const QString kAngleMeanSql = QStringLiteral(
    "SELECT avg(SIN(((MeasuredValue*3.141592653589793)/180.0)-3.141592653589793)) as avgSin, "
    "avg(COS(((MeasuredValue*3.141592653589793)/180.0)-3.141592653589793)) as avgCos "
    "FROM MEASUREMENTS WHERE TAGID=:TAGID AND TimeOfMeasurement%1:startOfWindow AND "
    "TimeOfMeasurement%2:endOfWindow");

// A stored value; NULL (a value that was not a number) is no value, never 0.
double MeasuredValue(const TADOQuery* query) {
    const TField* field = query->FieldByName(QStringLiteral("MEASUREDVALUE"));
    // NaN lets AggregateWindow skip the row; a 0 would pull down the mean and could become the
    // minimum.
    return field->IsNull() ? std::numeric_limits<double>::quiet_NaN() : field->AsFloat();
}

struct TValueRow {
    // Tells "no row" from a row whose value is NULL: the latter is found, with NaN as its value.
    bool found = false;
    TDateTime time = 0;
    double value = 0;
};

// Takes the first row only, so the statement must put the wanted row first. Without a row `found`
// stays false and time and value stay 0.
TValueRow ReadRow(TADOQuery* query) {
    query->Open();
    TValueRow row;
    if (!query->Eof()) {
        row.found = true;
        row.time = query->FieldByName(QStringLiteral("TIMEOFMEASUREMENT"))->AsDateTime();
        row.value = MeasuredValue(query);
    }
    query->Close();
    return row;
}

// The operator is put into the SQL text because a comparison cannot be a parameter; each form is
// therefore a statement of its own.
QString Before(bool strictly) {
    return strictly ? QStringLiteral("<") : QStringLiteral("<=");
}

// The input's newest history row before `end` (or at it, unless `strictly`).
TValueRow NewestMeasurement(TADOQuery* query, int tagId, TDateTime end, bool strictly) {
    // The tag is a parameter: one statement per connection serves every input.
    query->SetSQL(QStringLiteral("select * FROM measurements WHERE TAGID=:tagId AND timeofmeasurement = "
                                 "(select MAX(TimeOfMeasurement) as maxTime from measurements WHERE "
                                 "TAGID=:tagId AND TIMEOFMEASUREMENT") +
                  Before(strictly) + QStringLiteral(":ts)"));
    SetQueryParam(query->Parameters, QStringLiteral("tagId"), tagId, false, 0);
    SetQueryParam(query->Parameters, QStringLiteral("ts"), end, true, 0);
    return ReadRow(query);
}

// The input's recent value when it lies before `end` (or at it, unless `strictly`).
TValueRow RecentValueBefore(TADOQuery* query, int tagId, TDateTime end, bool strictly) {
    // The limit on the time keeps the calculation of an old window from picking up a recent value
    // that came after it.
    query->SetSQL(QStringLiteral("select * FROM recentvalues WHERE TAGID=:tagId AND TIMEOFMEASUREMENT") +
                  Before(strictly) + QStringLiteral(":ts"));
    SetQueryParam(query->Parameters, QStringLiteral("tagId"), tagId, false, 0);
    SetQueryParam(query->Parameters, QStringLiteral("ts"), end, true, 0);
    return ReadRow(query);
}

// Has no upper time limit, unlike RecentValueBefore: a recent-only calculation takes the newest
// value whatever `end` is.
TValueRow RecentValue(TADOQuery* query, int tagId) {
    query->SetSQL(QStringLiteral("select * FROM recentvalues WHERE TAGID=:tagId ORDER BY TIMEOFMEASUREMENT DESC"));
    SetQueryParam(query->Parameters, QStringLiteral("tagId"), tagId, false, 0);
    return ReadRow(query);
}

// The newest history rows before `end` (or at it, unless `strictly`) of every input at
// once, in the inputs' order: on a server each statement is a round trip, and this one
// comes for every calculation. The text names the tags, so it stays the same for one
// calculated tag and is prepared once per connection.
std::vector<TValueRow> NewestMeasurements(TADOQuery* query, const TInputTagList& inputs, TDateTime end,
                                          bool strictly) {
    QStringList ids;
    for (const std::shared_ptr<TInputTag>& input : inputs) {
        // A missing input still takes a place, as id 0, so that the positions in the list match
        // those in `inputs`.
        ids << QString::number(input ? input->TagId : 0);
    }
    // The left join returns a row with NULLs for an input without history, and the ordinality k
    // carries the input's position, so a tag listed twice gets a row for each place.
    query->SetSQL(QStringLiteral("SELECT t.k, m.TIMEOFMEASUREMENT, m.MEASUREDVALUE FROM unnest('{%1}'::integer[]) "
                                 "WITH ORDINALITY AS t(id, k) LEFT JOIN LATERAL (SELECT TIMEOFMEASUREMENT, "
                                 "MEASUREDVALUE FROM measurements WHERE TAGID=t.id AND TIMEOFMEASUREMENT")
                      .arg(ids.join(QLatin1Char(','))) +
                  Before(strictly) +
                  QStringLiteral(":ts ORDER BY TIMEOFMEASUREMENT DESC LIMIT 1) AS m ON true ORDER BY t.k"));
    SetQueryParam(query->Parameters, QStringLiteral("ts"), end, true, 0);
    query->Open();
    std::vector<TValueRow> rows(inputs.size());
    for (; !query->Eof(); query->Next()) {
        // The ordinality counts from 1: k = 3 fills rows[2].
        const std::size_t index = static_cast<std::size_t>(query->Fields(0)->AsInteger() - 1);
        // A NULL time means the join found no history row; the entry keeps `found` false and
        // SummarizeInput then tries the recent value.
        if (index < rows.size() && !query->FieldByName(QStringLiteral("TIMEOFMEASUREMENT"))->IsNull()) {
            rows[index].found = true;
            rows[index].time = query->FieldByName(QStringLiteral("TIMEOFMEASUREMENT"))->AsDateTime();
            rows[index].value = MeasuredValue(query);
        }
    }
    query->Close();
    return rows;
}

// What one input contributes to the array.
struct TInputSummary {
    double value = 0;
    double minimum = 0;
    double maximum = 0;
    // The newest value in time order, kept apart from the mean because a counter reports this one.
    double last = 0;
    // 0 means the input had no value; the numbers above are then placeholders and not
    // measurements.
    int count = 0;
    TDateTime minimumTime = 0;
    TDateTime maximumTime = 0;
    // Starts as the text "0" so that the nested array of values has an entry even for an input
    // without any.
    QStringList values{QStringLiteral("0")};
};

// The values of the window in time order: mean, extremes with their times, median span.
void AggregateWindow(TADOQuery* query, int tagId, TDateTime start, TDateTime end,
                     const QString& startOperator, const QString& endOperator, double medianSpan,
                     TInputSummary& summary) {
    query->SetSQL(
        QStringLiteral("SELECT * FROM MEASUREMENTS WHERE TAGID=:TAGID AND TimeOfMeasurement%1:startOfWindow "
                       "AND TimeOfMeasurement%2:endOfWindow ORDER BY TIMEOFMEASUREMENT")
            .arg(startOperator, endOperator));
    SetQueryParam(query->Parameters, QStringLiteral("TAGID"), tagId, false, 0);
    SetQueryParam(query->Parameters, QStringLiteral("StartOfWindow"), start, true, 0);
    SetQueryParam(query->Parameters, QStringLiteral("EndOfWindow"), end, true, 0);
    query->Open();

    // From 0 to below 100 only the middle part of the sorted values counts; any other span, such
    // as -1 or 100, gives the plain mean of all values.
    const bool useSpan = medianSpan >= 0 && medianSpan < 100;
    std::vector<double> kept;
    QStringList values;
    double sum = 0;
    int count = 0;
    TDateTime firstMinimumTime = 0;
    TDateTime lastMaximumTime = 0;
    if (!query->Eof()) {
        // The summary arrives holding the latest value. Left there, that value would fail the
        // strict comparisons below when its row comes, and the time of the first minimum or
        // maximum would be missed.
        summary.minimum = 1.7e308;
        summary.maximum = -1.7e308;
    }
    for (; !query->Eof(); query->Next()) {
        const double value = MeasuredValue(query);
        if (std::isnan(value)) {
            continue;  // no value: neither counted nor an extreme
        }
        const TDateTime time = query->FieldByName(QStringLiteral("TIMEOFMEASUREMENT"))->AsDateTime();
        ++count;
        values.append(JavaScriptNumber(value));
        sum += value;
        summary.last = value;
        // The minimum keeps the time of its last occurrence, the maximum of its first;
        // the other ends are kept for when the minimum comes after the maximum.
        if (value < summary.minimum) {
            // Must come before the minimum is lowered below; afterwards the strict comparison
            // could not succeed.
            firstMinimumTime = time;
        }
        if (value <= summary.minimum) {
            summary.minimum = value;
            summary.minimumTime = time;
        }
        if (value > summary.maximum) {
            summary.maximum = value;
            summary.maximumTime = time;
        }
        if (value >= summary.maximum) {
            // Runs after the maximum was raised, so a new maximum counts as its own last
            // occurrence until an equal value follows.
            lastMaximumTime = time;
        }
        if (useSpan) {
            kept.push_back(value);
        }
    }
    query->Close();
    summary.count = count;
    if (count == 0) {
        return;
    }
    summary.values = std::move(values);
    summary.value = sum / count;
    if (useSpan) {
        // Replaces value and extremes by those of the kept middle. Count, list of values and times
        // still describe the whole window, as the sorted values carry no times.
        const TMedianSpan span = MedianSpanOf(std::move(kept), medianSpan);
        summary.value = span.Value;
        summary.minimum = span.Minimum;
        summary.maximum = span.Maximum;
    }
    // Prefers a minimum that lies before the maximum. Values 5, 2, 8, 2 at times 1 to 4 first give
    // minimum time 4 and maximum time 3; the swap makes them 2 and 3.
    if (summary.minimumTime > summary.maximumTime) {
        summary.minimumTime = firstMinimumTime;
        summary.maximumTime = lastMaximumTime;
    }
}

// The circular mean of an angle input over the window; nothing changes when the query
// fails or finds no value.
void AngleMean(TVardelDatabase* database, TADOQuery* query, int tagId, TDateTime start, TDateTime end,
               bool closedEnd, TInputSummary& summary) {
    // Failing here is harmless to the calculation: AggregateWindow has already set a mean, which
    // then stays.
    try {
        EnsureSqlMathFunctions(database);
        query->FailureKeepsTransaction = true;
        query->SetSQL(kAngleMeanSql.arg(closedEnd ? QStringLiteral(">") : QStringLiteral(">="),
                                        closedEnd ? QStringLiteral("<=") : QStringLiteral("<")));
        SetQueryParam(query->Parameters, QStringLiteral("TAGID"), tagId, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("StartOfWindow"), start, true, 0);
        SetQueryParam(query->Parameters, QStringLiteral("EndOfWindow"), end, true, 0);
        query->Open();
        if (!query->Eof()) {
            const TField* sine = query->FieldByName(QStringLiteral("avgSin"));
            const TField* cosine = query->FieldByName(QStringLiteral("avgCos"));
            if (!sine->IsNull() && !cosine->IsNull()) {
                // Adding 180 undoes the half turn in the SQL and moves the range of atan2 to 0 to
                // 360. Angles 350 and 10 are averaged as 170 and -170, giving 180 or -180, so 360
                // or 0, where a plain mean would say 180.
                double angle = std::atan2(sine->AsFloat(), cosine->AsFloat()) * 180.0 / M_PI + 180.0;
                // 360 and rounding noise around it are north, as 0 is.
                if (angle >= 360.0 - 1e-9) {
                    angle -= 360.0;
                }
                summary.value = std::fabs(angle) < 1e-9 ? 0.0 : angle;
            }
        }
        query->Close();
    } catch (const std::exception&) {
        query->Close();
    }
    // Reset on both paths, because the same query object goes on to serve the next inputs, whose
    // failures must fail the calculation.
    query->FailureKeepsTransaction = false;
}

TInputElement ElementOf(const TInputTag& input, const TInputSummary& summary) {
    const auto number = [](double value) { return JavaScriptNumber(value); };
    TInputElement element;
    element.TagId = input.TagId;
    element.TagCode = input.TagCode;
    // The script gets these by position, so their order is part of the format. Times go out as
    // plain numbers.
    element.Summary = QStringList{number(summary.value),       number(summary.minimum),
                                  number(summary.maximum),     QString::number(summary.count),
                                  number(summary.minimumTime), number(summary.maximumTime)};
    element.Values = summary.values;
    element.Limits = QStringList{number(input.MinRange), number(input.LoLoLim), number(input.LoLim),
                                 number(input.Target),   number(input.HiLim),   number(input.HiHiLim),
                                 number(input.MaxRange)};
    return element;
}

// `newest`, when given, is the input's newest history row as NewestMeasurement reads it.
TInputSummary SummarizeInput(TVardelDatabase* database, TADOQuery* query, const TInputTag& input,
                             TDateTime start, TDateTime end, int calcMode, double medianSpan,
                             bool recentOnly, const TValueRow* newest) {
    // Recent values have no window.
    const bool window = !recentOnly && end > start;
    // Decides which end belongs to the window, so that adjoining windows do not share a value. For
    // 10 to 11, right-aligned and rolling modes take values after 10 up to and including 11; the
    // others take 10 but leave 11 out. Without a window, a value exactly at `end` counts.
    const bool closedEnd = calcMode == kCalcRightAlignedPeriod || calcMode == kCalcRolling || !window;
    // A counter's window also takes the value before it.
    const bool previousToo = input.TagType == kTagTypeCounter || (!window && calcMode != kCalcInstant);

    TInputSummary summary;
    summary.minimumTime = start;
    summary.maximumTime = start;

    TValueRow latest;
    bool fromHistory = false;
    if (recentOnly) {
        // CollectInputData flushed the history only; recent rows are flushed just on the paths
        // that read them, here and in the fallback below.
        TMeasurementWriter::Of(database)->Flush();
        latest = RecentValue(query, input.TagId);
    } else {
        const bool strictly = NewestStrictlyBefore(start, end, calcMode, recentOnly);
        latest = newest ? *newest : NewestMeasurement(query, input.TagId, end, strictly);
        // A value from the recent table can stand in for the input, but the window query reads
        // history only, so it must not start that query.
        fromHistory = latest.found;
        if (!latest.found) {
            TMeasurementWriter::Of(database)->Flush();
            latest = RecentValueBefore(query, input.TagId, end, strictly);
        }
    }
    if (latest.found) {
        // Holds even for a value older than the window: with nothing new from 10 to 11 and 7.5
        // stored at 8, the input gives 7.5, count 1 and time 8.
        summary.value = summary.minimum = summary.maximum = summary.last = latest.value;
        summary.minimumTime = summary.maximumTime = latest.time;
        summary.count = 1;
        summary.values = QStringList{JavaScriptNumber(latest.value)};
        if (previousToo) {
            // Looks before whichever is earlier, the newest row or the window. For a counter with
            // 100 at 9 and 104 at 10.5, the window 10 to 11 then starts at 9 and yields minimum
            // 100, maximum 104 and count 2. If the newest row is at 8, the search goes before 8.
            const TValueRow previous =
                NewestMeasurement(query, input.TagId, std::min(latest.time, start), true);
            if (previous.found) {
                start = previous.time;
            }
        }
    }

    // Uses `start` as possibly moved back above. An older newest row means the window is empty,
    // and the single value set above stays.
    const bool latestInWindow =
        latest.time >= start && (latest.time < end || (closedEnd && latest.time == end));
    if ((window || previousToo) && fromHistory && latestInWindow) {
        // Once `start` is the time of the previous value, that value has to be included, even
        // where the window otherwise leaves its start out.
        const QString startOperator = !closedEnd || previousToo ? QStringLiteral(">=") : QStringLiteral(">");
        const QString endOperator = closedEnd ? QStringLiteral("<=") : QStringLiteral("<");
        AggregateWindow(query, input.TagId, start, end, startOperator, endOperator, medianSpan, summary);
        // Comes after AggregateWindow, whose mean it replaces; the extremes, count and values
        // remain.
        if (summary.count > 0 && input.TagType == kTagTypeAngle) {
            AngleMean(database, query, input.TagId, start, end, closedEnd, summary);
        }
    }
    // Overrides the mean or median span of the window: a counter's value is its newest reading,
    // while the extremes still cover the window.
    if (input.TagType == kTagTypeCounter) {
        summary.value = summary.last;
    }
    return summary;
}

}  // namespace

// Averages the middle `medianSpan` percent of the values. The values must hold no NaN, which would
// break the ordering the sort relies on; AggregateWindow drops them beforehand.
TMedianSpan MedianSpanOf(std::vector<double> values, double medianSpan) {
    TMedianSpan result;
    if (values.empty()) {
        return result;
    }
    std::sort(values.begin(), values.end());
    const int n = static_cast<int>(values.size());
    // At least one value is taken, so a span of 0 gives the ordinary median: the third of five
    // values, or the mean of the second and third of four.
    const int taken = std::max(1, static_cast<int>(medianSpan * n / 100.0));
    const int first = std::max(0, (n - taken) / 2);
    // An odd number left out takes one value more.
    const int last = std::min(n - 1, first + taken - 1 + ((n - taken) % 2 != 0 ? 1 : 0));
    double sum = 0;
    for (int i = first; i <= last; ++i) {
        sum += values[i];
    }
    result.Value = sum / (last - first + 1);
    result.Minimum = values[first];
    result.Maximum = values[last];
    return result;
}

// Repeats the window and closed-end rules of SummarizeInput for rows read ahead of it. A change in
// one place only would let a row at `end` count in one read and not in another.
bool NewestStrictlyBefore(TDateTime start, TDateTime end, int calcMode, bool recentOnly) {
    const bool window = !recentOnly && end > start;
    const bool closedEnd = calcMode == kCalcRightAlignedPeriod || calcMode == kCalcRolling || !window;
    return window && !closedEnd;
}

// An element becomes one bracketed array: id, code, six summary numbers, a nested array of the
// values, seven limits. No outer brackets are added, and an empty list gives an empty text.
QString InputDataText(const TInputElements& elements) {
    QString text;
    for (const TInputElement& element : elements) {
        if (!text.isEmpty()) {
            text += QStringLiteral(",\r\n");
        }
        text += QLatin1Char('[') + QString::number(element.TagId) + QLatin1Char(',') +
                JavaScriptStringLiteral(element.TagCode) + QLatin1Char(',') +
                element.Summary.join(QLatin1Char(',')) + QStringLiteral(",[") +
                element.Values.join(QLatin1Char(',')) + QStringLiteral("],") +
                element.Limits.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return text;
}

bool CollectInputData(TVardelDatabase* database, const TInputTagList& inputs, TDateTime start, TDateTime end,
                      int calcMode, double medianSpan, QString& inputData, bool recentOnly) {
    TInputElements elements;
    const bool collected =
        CollectInputData(database, inputs, start, end, calcMode, medianSpan, elements, recentOnly);
    // Also set after a failure, with the inputs summarized up to then, so the result must be
    // checked before the text is used.
    inputData = InputDataText(elements);
    return collected;
}

// `newestRead` must be in the order of `inputs` and follow NewestStrictlyBefore for the same
// window; only its size is checked here. Null inputs yield no element, so positions in `elements`
// can differ from those in `inputs`.
bool CollectInputData(TVardelDatabase* database, const TInputTagList& inputs, TDateTime start, TDateTime end,
                      int calcMode, double medianSpan, TInputElements& elements, bool recentOnly,
                      const std::vector<TNewestRow>* newestRead) {
    elements.clear();
    // Declared outside the try so that the query is released after a failure too.
    TADOQuery* query = nullptr;
    bool result = true;
    try {
        // Values waiting in a batch must be readable (the recent rows before their reads).
        TMeasurementWriter::Of(database)->FlushHistory();
        query = NewQuery(database, true);
        // A failure fails the calculation, except the angle mean's, which keeps its own.
        query->FailureKeepsTransaction = false;
        std::vector<TValueRow> newest;
        if (newestRead && !recentOnly && newestRead->size() == inputs.size()) {
            for (const TNewestRow& row : *newestRead) {
                newest.push_back(TValueRow{row.Found, row.Time, row.Value});
            }
        } else if (!recentOnly && inputs.size() > 1 && database->Dialect == kDialectPostgreSQL) {
            // The combined statement uses PostgreSQL syntax and saves round trips only for several
            // inputs. Otherwise `newest` stays empty and SummarizeInput reads the row itself.
            newest = NewestMeasurements(query, inputs, end, NewestStrictlyBefore(start, end, calcMode, recentOnly));
        }
        for (std::size_t index = 0; index < inputs.size(); ++index) {
            const std::shared_ptr<TInputTag>& input = inputs[index];
            if (!input) {
                continue;
            }
            const TInputSummary summary = SummarizeInput(database, query, *input, start, end, calcMode, medianSpan,
                                                         recentOnly, newest.empty() ? nullptr : &newest[index]);
            elements.push_back(ElementOf(*input, summary));
        }
    } catch (const std::exception& error) {
        database->LastError = NowText() + QStringLiteral(" Failed to assemble aInputData! Exception: ") +
                              QString::fromUtf8(error.what());
        result = false;
    }
    FreeQuery(database, query);
    return result;
}
