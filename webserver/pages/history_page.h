#pragma once

#include <httplib.h>
#include <QChar>
#include <QHash>
#include <QString>
#include <chrono>
#include <vector>

#include "datastore/common/date_time.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/pages/tag_record.h"

class TIdVardelContext;

// The four forms of the history of a location.
enum class THistoryForm {
    Html,         // history.htm: a table with the history style sheet
    Spreadsheet,  // history.xls: the same table without style sheet
    Text,         // history.txt: tab-separated lines
    Csv,          // history.csv: comma-separated lines
};

// The columns of a history document: the tags shown, each collecting the samples of
// the row being built.
struct THistoryTags {
    std::vector<TTagRecord> Tags;
    QHash<int, int> IndexOfTag;  // tag id -> index in Tags

    void Add(const TTagRecord& record);
};

// Bits of the viewmode parameter; they act only with grouping.
inline constexpr int kHistoryEmptyRows = 2;
inline constexpr int kHistoryStampAtStart = 4;
inline constexpr int kHistoryStampAtEnd = 8;

// How long the rows are read before the document is cut (5 minutes), and how many rows
// one document may have (1,000,000). Tests shorten them.
void SetHistoryReadLimit(std::chrono::nanoseconds limit);
void SetHistoryRowLimit(qint64 rows);

// However many clients ask at once, at most this many documents are written at a time;
// the others wait their turn in order, up to two minutes (a client that reads slowly
// holds its turn while the reply goes out), and are then answered 503 (E003).
inline constexpr int kHistoryWriters = 8;
void SetHistoryWriters(int writers, std::chrono::milliseconds wait = std::chrono::seconds(120));

// Serves one of the forms for the period [start, end): one column per tag the user may
// see in the history group, one row per time or, with groupby minutes, per interval. The
// rows are written while the reply goes out, never held whole.
void ServeHistory(TIdVardelContext& context, TDateTime start, TDateTime end, THistoryForm form,
                  int locationId, const httplib::Request& request, httplib::Response& reply);

// Adds one measurement to the aggregation of its tag (nothing for a tag not shown).
void AddHistorySample(THistoryTags& tags, int tagId, double value);
// The text of the row at `rowTime` (one value cell per tag, by tag type) and resets every
// tag's aggregation; empty, resetting nothing, for a row time below 0. `separator` is the
// text forms' column separator, a null character for the HTML forms.
// `spreadsheet`: texts that would read as formulas get a leading apostrophe.
QString FormatHistoryRow(TIdVardelContext& context, THistoryTags& tags, TDateTime rowTime, QChar separator,
                         bool spreadsheet = false);

// The dispatcher's handler of one form.
TPageHandler HistoryPageHandler(THistoryForm form);
