#include "webserver/pages/history_source.h"

#include <QStringList>
#include <algorithm>
#include <functional>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query_params.h"

namespace {

void BindPeriod(TADOQuery* query, TDateTime from, TDateTime to) {
    SetQueryParam(query->Parameters, QStringLiteral("startOfPeriod"), from, true, 0);
    SetQueryParam(query->Parameters, QStringLiteral("endOfPeriod"), to, true, 0);
}

// One statement over all the tags, sorted by the database.
class TSortedHistorySource : public THistorySource {
public:
    TSortedHistorySource(TVardelDatabase* database, const QList<int>& tagIds) : data_(database, true), tagIds_(tagIds) {}

    void Open(TDateTime from, TDateTime to) override {
        QStringList ids;
        for (int id : tagIds_) ids << QString::number(id);
        TADOQuery* query = data_.query;
        query->SetSQL(
            QStringLiteral(
                "SELECT TimeOfMeasurement, tagName, tags.TagID,MeasuredValue FROM measurements,tags "
                "WHERE measurements.tagID=tags.tagID AND timeOfMeasurement>=:startOfPeriod "
                "AND timeOfMeasurement<:endOfPeriod \nAND measurements.TAGID IN(") +
            ids.join(QLatin1Char(',')) + QStringLiteral(")\nORDER BY TimeOfMeasurement, tagName, tags.TagID"));
        BindPeriod(query, from, to);
        query->Open();
        time_ = query->Fields(0);
        tagId_ = query->Fields(2);
        value_ = query->Fields(3);
    }
    bool Eof() const override { return data_.query->Eof(); }
    TDateTime Time() const override { return time_->AsDateTime(); }
    int TagId() const override { return tagId_->AsInteger(); }
    double Value() const override { return value_->AsFloat(); }
    void Next() override { data_.query->Next(); }

private:
    TPageQuery data_;
    QList<int> tagIds_;
    TField* time_ = nullptr;
    TField* tagId_ = nullptr;
    TField* value_ = nullptr;
};

// One statement per tag along its key index, merged by time. Rows of the same time
// keep the order of the tags.
class TMergedHistorySource : public THistorySource {
public:
    TMergedHistorySource(TVardelDatabase* database, const QList<int>& tagIds) {
        for (int id : tagIds) cursors_.push_back(std::make_unique<TCursor>(database, id));
    }

    void Open(TDateTime from, TDateTime to) override {
        heap_.clear();
        for (std::size_t i = 0; i < cursors_.size(); ++i) {
            TCursor& cursor = *cursors_[i];
            TADOQuery* query = cursor.Data.query;
            query->SetSQL(QStringLiteral("SELECT TimeOfMeasurement, MeasuredValue FROM measurements "
                                         "WHERE TAGID=:tagID AND timeOfMeasurement>=:startOfPeriod "
                                         "AND timeOfMeasurement<:endOfPeriod ORDER BY TimeOfMeasurement"));
            SetQueryParam(query->Parameters, QStringLiteral("tagID"), cursor.TagId, false, 0);
            BindPeriod(query, from, to);
            query->Open();
            cursor.Time = query->Fields(0);
            cursor.Value = query->Fields(1);
            Push(i);
        }
    }
    bool Eof() const override { return heap_.empty(); }
    TDateTime Time() const override { return heap_.front().Time; }
    int TagId() const override { return cursors_[heap_.front().Cursor]->TagId; }
    double Value() const override { return cursors_[heap_.front().Cursor]->Value->AsFloat(); }
    void Next() override {
        std::pop_heap(heap_.begin(), heap_.end(), Later);
        const std::size_t cursor = heap_.back().Cursor;
        heap_.pop_back();
        cursors_[cursor]->Data.query->Next();
        Push(cursor);
    }

private:
    struct TCursor {
        TCursor(TVardelDatabase* database, int tagId) : Data(database, true), TagId(tagId) {}
        TPageQuery Data;
        int TagId;
        TField* Time = nullptr;
        TField* Value = nullptr;
    };
    struct THead {
        TDateTime Time;
        std::size_t Cursor;
    };
    // The heap's top is the earliest row, the first tag among rows of one time.
    static bool Later(const THead& a, const THead& b) {
        return a.Time != b.Time ? a.Time > b.Time : a.Cursor > b.Cursor;
    }
    void Push(std::size_t cursor) {
        TCursor& c = *cursors_[cursor];
        if (c.Data.query->Eof()) return;
        heap_.push_back({c.Time->AsDateTime(), cursor});
        std::push_heap(heap_.begin(), heap_.end(), Later);
    }

    std::vector<std::unique_ptr<TCursor>> cursors_;
    std::vector<THead> heap_;
};

}  // namespace

std::unique_ptr<THistorySource> NewHistorySource(TVardelDatabase* database, const QList<int>& tagIds) {
    if (database->Dialect == kDialectSQLite) return std::make_unique<TMergedHistorySource>(database, tagIds);
    return std::make_unique<TSortedHistorySource>(database, tagIds);
}
