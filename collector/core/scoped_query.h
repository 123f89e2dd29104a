#pragma once

#include <QList>
#include <QString>

#include "datastore/sql/query.h"

// A query of the data store that frees itself: the store thread's operations run many
// short statements and must not leak one when a statement throws.
class TScopedQuery {
public:
    explicit TScopedQuery(TVardelDatabase* database, bool readOnlyForwardOnly = true)
        : database_(database), query_(NewQuery(database, readOnlyForwardOnly)) {}
    ~TScopedQuery() { FreeQuery(database_, query_); }
    TScopedQuery(const TScopedQuery&) = delete;
    TScopedQuery& operator=(const TScopedQuery&) = delete;

    TADOQuery* operator->() const { return query_; }
    TADOQuery* Get() const { return query_; }

    // Opens the statement; true when it gives a row.
    bool HasRow() {
        query_->Open();
        const bool found = !query_->Eof();
        query_->Close();
        return found;
    }

    // Opens the statement and reads the integer column of every row.
    QList<int> ReadIntegers(const QString& column) {
        QList<int> values;
        query_->Open();
        for (; !query_->Eof(); query_->Next()) {
            values.append(query_->FieldByName(column)->AsInteger());
        }
        query_->Close();
        return values;
    }

private:
    TVardelDatabase* database_;
    TADOQuery* query_;
};
