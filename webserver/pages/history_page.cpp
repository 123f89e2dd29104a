#include "webserver/pages/history_page.h"

#include <malloc.h>

#include <QElapsedTimer>
#include <QStringList>
#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "datastore/common/tag_types.h"
#include "datastore/common/utilities.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/value_format.h"
#include "webserver/core/database_pool.h"
#include "webserver/core/document_turns.h"
#include "webserver/core/escaping.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/core/web_dates.h"
#include "webserver/pages/history_source.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/request_params.h"

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
constexpr double kDegreesToRadians = M_PI / 180.0;

std::atomic<std::int64_t> gReadLimitNs{std::chrono::nanoseconds(std::chrono::minutes(5)).count()};
// A year of one-minute intervals fits; 200 years of them do not.
std::atomic<qint64> gMaxRows{1000000};

// Documents written at once, server-wide, and how long a request waits for its turn.
TDocumentTurns& Turns() {
    static TDocumentTurns turns(kHistoryWriters);
    return turns;
}
std::atomic<std::int64_t> gTurnWaitMs{120000};

bool IsHtml(THistoryForm form) {
    return form == THistoryForm::Html || form == THistoryForm::Spreadsheet;
}

QChar SeparatorOf(THistoryForm form) {
    switch (form) {
        case THistoryForm::Text:
            return QLatin1Char('\t');
        case THistoryForm::Csv:
            return QLatin1Char(',');
        default:
            return QChar();
    }
}

const char* ContentTypeOf(THistoryForm form) {
    switch (form) {
        case THistoryForm::Html:
            return "text/html";
        case THistoryForm::Spreadsheet:
            return "application/vnd.ms-excel";
        case THistoryForm::Text:
            return "text/plain";
        case THistoryForm::Csv:
            return "text/csv";
    }
    return "text/html";
}

// A text that a spreadsheet program would take for a formula (a name such as
// "=HYPERLINK(...)" or "@SUM(...)") gets a leading apostrophe, which makes it text
// there. Numbers ("-1.50") stay as they are.
QString SpreadsheetText(const QString& text) {
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (text.isEmpty() || !formulaStarts.contains(text.at(0)))
        return text;
    bool number = false;
    text.toDouble(&number);
    return number ? text : QLatin1Char('\'') + text;
}

// One field of a text form. Comma-separated fields holding a comma, a quote or a line
// break are quoted, so that spreadsheet programs keep the columns apart.
QString TextField(const QString& plain, QChar separator) {
    if (separator != QLatin1Char(','))
        return plain;
    const QString text = SpreadsheetText(plain);
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'))) {
        return text;
    }
    return QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// The interval grid of a grouped history, aligned to day 0 of the date scale. Times are
// taken to the millisecond (the resolution they are stored with), so that a value on
// an interval's edge lands in the same interval on every database.
class THistoryGrid {
public:
    THistoryGrid(int groupBy, int viewMode) : viewMode_(viewMode) {
        if (groupBy <= 0)
            return;
        lengthMs_ = static_cast<qint64>(groupBy) * 60000;
        if (viewMode & kHistoryStampAtStart)
            offsetMs_ = 0;
        else if (viewMode & kHistoryStampAtEnd)
            offsetMs_ = lengthMs_ - 100;  // one interval less a tenth of a second
        else
            offsetMs_ = lengthMs_ / 2;
    }

    bool Grouped() const { return lengthMs_ > 0; }
    bool EmptyRows() const { return Grouped() && (viewMode_ & kHistoryEmptyRows); }
    // How far the query reaches beyond the period: half an interval when the middle is
    // the stamp.
    double Margin() const {
        const bool middle = Grouped() && !(viewMode_ & (kHistoryStampAtStart | kHistoryStampAtEnd));
        return middle ? lengthMs_ / 2 / kMillisecondsPerDay : 0;
    }
    // The stamp of the row a measurement time belongs to.
    TDateTime RowTime(TDateTime time) const {
        if (!Grouped())
            return time;
        const double shifted = static_cast<double>(ToMs(time) + offsetMs_);
        return static_cast<double>(static_cast<qint64>(std::floor(shifted / lengthMs_)) * lengthMs_) /
               kMillisecondsPerDay;
    }
    TDateTime NextRowTime(TDateTime rowTime) const {
        return static_cast<double>(ToMs(rowTime) + lengthMs_) / kMillisecondsPerDay;
    }

private:
    static qint64 ToMs(TDateTime time) {
        return static_cast<qint64>(std::llround(time * kMillisecondsPerDay));
    }

    int viewMode_;
    qint64 lengthMs_ = 0;
    qint64 offsetMs_ = 0;
};

void ReplyEmptyContent(httplib::Response& reply) {
    SetNoCacheForm(reply);
    reply.body =
        "<html><head><link rel=\"stylesheet\" type=\"text/css\" "
        "href=\"content.css\"></head><body></body></html>";
}

const QString kReadTooLong = QStringLiteral("The history was cut: reading took too long, later rows are missing.");
const QString kTooManyRows = QStringLiteral("The history was cut: it has more than %1 rows, later rows are missing.");

QString CutNotice(THistoryForm form, int columns, const QString& text) {
    if (!IsHtml(form))
        return text + QLatin1Char('\r');
    return QStringLiteral("<tr><td class=\"CUT\" colspan=\"%1\">%2</td></tr>\n").arg(columns).arg(text);
}

}  // namespace

void THistoryTags::Add(const TTagRecord& record) {
    IndexOfTag.insert(record.TagId, static_cast<int>(Tags.size()));
    Tags.push_back(record);
}

void SetHistoryReadLimit(std::chrono::nanoseconds limit) {
    gReadLimitNs = limit.count();
}

void SetHistoryRowLimit(qint64 rows) {
    gMaxRows = rows;
}

void SetHistoryWriters(int writers, std::chrono::milliseconds wait) {
    Turns().SetWriters(writers);
    gTurnWaitMs = wait.count();
}

void AddHistorySample(THistoryTags& tags, int tagId, double value) {
    const auto found = tags.IndexOfTag.constFind(tagId);
    if (found == tags.IndexOfTag.constEnd())
        return;
    TTagRecord& tag = tags.Tags[static_cast<std::size_t>(*found)];
    ++tag.SampleCount;
    tag.Sum += value;
    if (tag.TagType == kTagTypeAngle) {
        tag.SumSin += std::sin(value * kDegreesToRadians);
        tag.SumCos += std::cos(value * kDegreesToRadians);
    }
    if (tag.TagType == kTagTypeCounter || tag.TagType == kTagTypeStateStep)
        tag.LastValue = value;
}

QString FormatHistoryRow(TIdVardelContext& context, THistoryTags& tags, TDateTime rowTime, QChar separator,
                         bool spreadsheet) {
    if (rowTime < 0)
        return QString();
    const bool html = separator.isNull();
    bool alarm = false;
    QString cells;
    for (TTagRecord& tag : tags.Tags) {
        QString text;
        if (tag.SampleCount > 0) {
            double value;
            switch (tag.TagType) {
                case kTagTypeQuantity:
                    value = tag.Sum;
                    break;
                case kTagTypeCounter:
                case kTagTypeStateStep:
                    value = tag.LastValue;
                    break;
                case kTagTypeAngle:
                    value = WrapAngleNear(
                        BearingOf(tag.SumSin / tag.SampleCount, tag.SumCos / tag.SampleCount), tag.MaxRange);
                    break;
                default:
                    value = tag.Sum / tag.SampleCount;
                    break;
            }
            // Set, not combined: the state of the last cell with a value carries on.
            alarm = OutsideLimits(value, tag.LoLim, tag.HiLim);
            text = TagValueText(context.Database, value, tag);
        }
        tag.SampleCount = 0;
        tag.Sum = tag.SumSin = tag.SumCos = tag.LastValue = 0;
        if (html) {
            cells += QStringLiteral("<td class=\"%1\">%2</td>")
                         .arg(alarm ? QStringLiteral("TAG_ALARM") : QStringLiteral("TAG"),
                              text.isEmpty() ? QStringLiteral("&nbsp;")
                                             : HtmlEscape(spreadsheet ? SpreadsheetText(text) : text));
        } else {
            cells += separator + TextField(text, separator);
        }
    }
    if (!html)
        return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), rowTime) + cells + QLatin1Char('\r');
    return QStringLiteral("<tr><td class=\"%1\">%2</td>")
               .arg(alarm ? QStringLiteral("TS_ALARM") : QStringLiteral("TS"),
                    FormatWebDate(rowTime, false)) +
           cells + QStringLiteral("</tr>\n");
}

namespace {

// The rows of an opened history, written piece by piece while the reply goes out, so
// that a long document is never held whole. It runs on the request's thread after the
// handler, on that thread's own connection.
class THistoryRows {
public:
    THistoryRows(TVardelDatabase* database, THistoryTags tags, THistoryGrid grid, THistoryForm form,
                 std::shared_ptr<void> turn)
        : turn_(std::move(turn)), tags_(std::move(tags)), grid_(grid), form_(form), separator_(SeparatorOf(form)) {
        rowContext_.Database = database;
        QList<int> ids;
        for (const TTagRecord& tag : tags_.Tags) ids << tag.TagId;
        source_ = NewHistorySource(database, ids);
    }

    // Runs on the request's thread once the reply is done. Every request thread keeps
    // its connection, so what a long document left in its page cache and in the
    // thread's arena is given back: otherwise each thread that ever wrote one would hold
    // that much, and the server's size would follow the number of clients.
    ~THistoryRows() {
        source_.reset();
        std::string().swap(pending_);
        try {
            if (rowContext_.Database && rowContext_.Database->Dialect == kDialectSQLite) {
                rowContext_.Database->Execute(QStringLiteral("PRAGMA shrink_memory"));
            }
        } catch (...) {
        }
        ::malloc_trim(0);
    }

    THistorySource& Source() { return *source_; }
    void StartReading() { reading_.start(); }
    void Append(const QString& text) { pending_ += text.toStdString(); }

    // The next piece of at least kPieceBytes (less at the end); false once all is out.
    bool NextPiece(std::string& piece) {
        if (finished_ && pending_.empty()) return false;
        while (!finished_ && pending_.size() < kPieceBytes) ReadRow();
        piece.swap(pending_);
        pending_.clear();
        return true;
    }

private:
    static constexpr std::size_t kPieceBytes = 64 * 1024;

    void AppendRow(TDateTime rowTime) {
        if (rowTime < 0) return;
        Append(FormatHistoryRow(rowContext_, tags_, rowTime, separator_, form_ == THistoryForm::Spreadsheet));
        ++rows_;
    }
    bool OverBounds() {
        if (reading_.nsecsElapsed() > gReadLimitNs) cut_ = CutNotice(form_, Columns(), kReadTooLong);
        if (rows_ >= gMaxRows) cut_ = CutNotice(form_, Columns(), kTooManyRows.arg(gMaxRows.load()));
        return !cut_.isEmpty();
    }
    int Columns() const { return static_cast<int>(tags_.Tags.size()) + 1; }

    // One measurement (with the rows it closes), or the end of the document.
    void ReadRow() {
        THistorySource& source = *source_;
        if (!source.Eof() && !OverBounds()) {
            const TDateTime row = grid_.RowTime(source.Time());
            while (last_ < row && cut_.isEmpty()) {
                AppendRow(last_);
                if (!grid_.EmptyRows() || !(last_ > 0)) break;
                last_ = grid_.NextRowTime(last_);
                OverBounds();
            }
            if (cut_.isEmpty()) {
                last_ = row;
                AddHistorySample(tags_, source.TagId(), source.Value());
                source.Next();
                return;
            }
        }
        if (rows_ < gMaxRows) AppendRow(last_);
        Append(cut_);
        if (IsHtml(form_)) Append(QStringLiteral("</table>\r\n</body></html>"));
        finished_ = true;
    }

    std::shared_ptr<void> turn_;  // given back when the reply is done with the rows
    std::unique_ptr<THistorySource> source_;
    TIdVardelContext rowContext_;
    THistoryTags tags_;
    THistoryGrid grid_;
    THistoryForm form_;
    QChar separator_;
    QElapsedTimer reading_;
    std::string pending_;
    TDateTime last_ = -1;
    qint64 rows_ = 0;
    QString cut_;
    bool finished_ = false;
};

}  // namespace

void ServeHistory(TIdVardelContext& context, TDateTime start, TDateTime end, THistoryForm form,
                  int locationId, const httplib::Request& request, httplib::Response& reply) {
    try {
        TVardelDatabase* database = PageConnection(context);
        const bool html = IsHtml(form);
        const QChar separator = SeparatorOf(form);

        QString title = context.SessionSave->LocationName(locationId);
        title = title.mid(title.lastIndexOf(QLatin1Char('\\')) + 1);
        const THistoryGrid grid(IntParam(request, "groupby"), IntParam(request, "viewmode"));

        THistoryTags tags;
        {
            TPageQuery query(database, true);
            OpenLocationTags(query.query, locationId, QStringLiteral("orderNr, tagName"));
            TTagRecord record;
            const TDateTime now = Now();
            for (; !query.query->Eof(); query.query->Next()) {
                if (LoadTagRecord(context, query.query, record, now) <= 0)
                    continue;
                if (CheckDisplayRight(context, locationId, record.DisplayRight, kHistoryGroup))
                    tags.Add(record);
            }
        }
        if (tags.Tags.empty())
            return ReplyEmptyContent(reply);

        QString head;
        if (html) {
            head = QStringLiteral("<html>\r\n<head>\r\n<title>") + HtmlEscape(title) + QStringLiteral("</title>\r\n");
            if (form == THistoryForm::Html) {
                head +=
                    QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"history.css\">\r\n");
            }
            head += QStringLiteral(
                "</head>\r\n<body>\r\n<table cellspacing=\"0px\" cellpadding=\"0px\" >"
                "<tr class=\"HEADER\"><td class=\"HEADERTS\" id=\"labts\">&nbsp;</td>");
            const bool spreadsheet = form == THistoryForm::Spreadsheet;
            for (const TTagRecord& tag : tags.Tags) {
                head += QStringLiteral("<td class=\"HEADERTAG\">") +
                        HtmlEscape(spreadsheet ? SpreadsheetText(tag.TagName) : tag.TagName) + QStringLiteral("<br/>") +
                        HtmlEscape(spreadsheet ? SpreadsheetText(tag.Unit) : tag.Unit) + QStringLiteral("</td>");
            }
            head += QStringLiteral("</tr>\r\n");
        } else {
            QString names = QStringLiteral("Timestamp");
            QString units = QStringLiteral("yyyy-mm-dd hh:mm:ss");
            for (const TTagRecord& tag : tags.Tags) {
                names += separator + TextField(tag.TagName, separator);
                units += separator + TextField(tag.Unit, separator);
            }
            head = names + QLatin1Char('\r') + units + QLatin1Char('\r');
        }

        // The document waits for its turn without a pooled slot, which other pages may
        // take meanwhile: the rows are read on this thread's own connection, as they are
        // while the reply goes out.
        if (context.Pool) context.Pool->ReleaseDatabase(context);
        std::shared_ptr<void> turn = Turns().Take(std::chrono::milliseconds(gTurnWaitMs.load()));
        if (!turn) {
            ReplyHeadline(reply, 503, QStringLiteral("E003. Server is to busy, please try again after a few seconds!"));
            reply.reason = "E003. Server is to busy, please try again after a few seconds!";
            return;
        }
        auto rows = std::make_shared<THistoryRows>(database, std::move(tags), grid, form, std::move(turn));
        rows->StartReading();
        rows->Source().Open(start - grid.Margin(), end + grid.Margin());
        rows->Append(head);

        SetNoCacheForm(reply, ContentTypeOf(form));
        // A browser may reuse the document for a few seconds.
        reply.headers.erase("Cache-Control");
        reply.set_header("Cache-Control", "max-age=4, must-revalidate");
        // The provider names the content type itself: one header line, not two.
        reply.headers.erase("Content-Type");
        reply.set_chunked_content_provider(ContentTypeOf(form), [rows](std::size_t, httplib::DataSink& sink) {
            try {
                std::string piece;
                if (!rows->NextPiece(piece)) {
                    sink.done();
                    return true;
                }
                return sink.write(piece.data(), piece.size());
            } catch (...) {
                return false;  // the reply breaks off: a client sees no complete document
            }
        });
    } catch (const std::exception& e) {
        ReplyError(reply, 500, QStringLiteral("E017. ") + QString::fromLocal8Bit(e.what()));
    }
}

TPageHandler HistoryPageHandler(THistoryForm form) {
    return [form](TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                  const TPageValues& values) {
        ServeHistory(context, values.Sop, values.Eop, form, values.LocId, request, reply);
    };
}
