#include "webserver/pages/history_source.h"

#include <algorithm>
#include <vector>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query_params.h"
#include "webserver/pages/page_queries.h"

namespace {

// Rows a document's server cursors hand over per batch, all tags together, and the
// bounds of one tag's batch.
constexpr int kDocumentBatchRows = 50000;
constexpr int kMinBatchRows = 500;
constexpr int kMaxBatchRows = 5000;

void BindPeriod(TADOQuery* query, TDateTime from, TDateTime to) {
    SetQueryParam(query->Parameters, QStringLiteral("startOfPeriod"), from, true, 0);
    SetQueryParam(query->Parameters, QStringLiteral("endOfPeriod"), to, true, 0);
}

// One tag's measurements in time order, read along its key index.
const QString kTagRowsSql = QStringLiteral(
    "SELECT TimeOfMeasurement, MeasuredValue FROM measurements WHERE TAGID=:tagID AND "
    "timeOfMeasurement>=:startOfPeriod AND timeOfMeasurement<:endOfPeriod ORDER BY TimeOfMeasurement");

// The rows of one tag. On SQLite a forward-only statement steps through them; on
// PostgreSQL, whose QtSql driver takes a whole result into memory at once, a cursor of
// the server hands them over in batches.
class TTagRows {
public:
    TTagRows(TVardelDatabase* database, int tagId, int index, int batchRows)
        : data_(database, true), tagId_(tagId), index_(index), batchRows_(batchRows) {}

    void Open(TDateTime from, TDateTime to, bool serverCursor) {
        TADOQuery* query = data_.query;
        if (serverCursor) {
            // A cursor's statement takes no parameters: the numbers are written into it.
            cursor_ = QStringLiteral("qorv_history_%1").arg(index_);
            query->SetSQL(QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR SELECT TimeOfMeasurement, MeasuredValue "
                                         "FROM measurements WHERE TAGID=%2 AND timeOfMeasurement>='%3' AND "
                                         "timeOfMeasurement<'%4' ORDER BY TimeOfMeasurement")
                              .arg(cursor_)
                              .arg(tagId_)
                              .arg(DateTimeToSqlText(from), DateTimeToSqlText(to)));
            query->ExecSQL();
            FetchBatch();
            return;
        }
        query->SetSQL(kTagRowsSql);
        SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId_, false, 0);
        BindPeriod(query, from, to);
        query->Open();
        Resolve();
    }
    bool Eof() const { return data_.query->Eof(); }
    TDateTime Time() const { return time_->AsDateTime(); }
    double Value() const { return value_->AsFloat(); }
    int TagId() const { return tagId_; }
    void Next() {
        TADOQuery* query = data_.query;
        query->Next();
        if (!query->Eof()) {
            ++rowsRead_;
        } else if (!cursor_.isEmpty() && rowsRead_ == batchRows_) {
            FetchBatch();  // a full batch: the cursor may hold more
        }
    }

private:
    void FetchBatch() {
        TADOQuery* query = data_.query;
        query->SetSQL(QStringLiteral("FETCH FORWARD %1 FROM ").arg(batchRows_) + cursor_);
        query->Open();
        Resolve();
        rowsRead_ = query->Eof() ? 0 : 1;
    }
    void Resolve() {
        time_ = data_.query->Fields(0);
        value_ = data_.query->Fields(1);
    }

    TPageQuery data_;
    int tagId_;
    int index_;
    QString cursor_;
    int batchRows_;
    int rowsRead_ = 0;
    TField* time_ = nullptr;
    TField* value_ = nullptr;
};

// Each tag's rows merged by time as they are read. Rows of the same time keep the
// order of the tags.
class TMergedHistorySource : public THistorySource {
public:
    TMergedHistorySource(TVardelDatabase* database, const QList<int>& tagIds) : database_(database) {
        // The batches of all tags together are held at once: a location of many tags
        // fetches fewer rows per tag, so a document's size stays the same.
        const int batchRows = std::clamp(kDocumentBatchRows / std::max(1, static_cast<int>(tagIds.size())),
                                         kMinBatchRows, kMaxBatchRows);
        for (int i = 0; i < tagIds.size(); ++i) {
            tags_.push_back(std::make_unique<TTagRows>(database, tagIds[i], i, batchRows));
        }
    }
    ~TMergedHistorySource() override {
        // Closes the cursors; nothing was written.
        tags_.clear();
        if (inTransaction_) database_->RollbackTrans();
    }

    void Open(TDateTime from, TDateTime to) override {
        heap_.clear();
        const bool serverCursors = database_->Dialect == kDialectPostgreSQL;
        if (serverCursors && !inTransaction_) {
            // A cursor lives in a transaction; this one only reads.
            database_->BeginTrans();
            inTransaction_ = true;
        }
        for (std::size_t i = 0; i < tags_.size(); ++i) {
            tags_[i]->Open(from, to, serverCursors);
            Push(i);
        }
    }
    bool Eof() const override { return heap_.empty(); }
    TDateTime Time() const override { return heap_.front().Time; }
    int TagId() const override { return tags_[heap_.front().Tag]->TagId(); }
    double Value() const override { return tags_[heap_.front().Tag]->Value(); }
    void Next() override {
        std::pop_heap(heap_.begin(), heap_.end(), Later);
        const std::size_t tag = heap_.back().Tag;
        heap_.pop_back();
        tags_[tag]->Next();
        Push(tag);
    }

private:
    struct THead {
        TDateTime Time;
        std::size_t Tag;
    };
    // The heap's top is the earliest row, the first tag among rows of one time.
    static bool Later(const THead& a, const THead& b) { return a.Time != b.Time ? a.Time > b.Time : a.Tag > b.Tag; }
    void Push(std::size_t tag) {
        if (tags_[tag]->Eof()) return;
        heap_.push_back({tags_[tag]->Time(), tag});
        std::push_heap(heap_.begin(), heap_.end(), Later);
    }

    TVardelDatabase* database_;
    std::vector<std::unique_ptr<TTagRows>> tags_;
    std::vector<THead> heap_;
    bool inTransaction_ = false;
};

}  // namespace

std::unique_ptr<THistorySource> NewHistorySource(TVardelDatabase* database, const QList<int>& tagIds) {
    return std::make_unique<TMergedHistorySource>(database, tagIds);
}
