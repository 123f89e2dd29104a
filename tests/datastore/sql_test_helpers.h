#pragma once

// Small readers for tests that check what a routine left in the database.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <memory>
#include <thread>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "tests/support/test_database.h"

namespace qorv::testing {

// The columns of the first row of `sql` by name (upper-cased); empty when no row.
inline QVariantMap FirstRow(TVardelDatabase* db, const QString& sql) {
    TADOQuery* query = NewQuery(db, true);
    QVariantMap row;
    query->SetSQL(sql);
    query->Open();
    if (!query->Eof()) {
        for (int i = 0; i < query->FieldCount(); ++i)
            row.insert(query->Fields(i)->FieldName().toUpper(), query->Fields(i)->Value());
    }
    FreeQuery(db, query);
    return row;
}

// The first column of the first row; invalid when no row.
inline QVariant Scalar(TVardelDatabase* db, const QString& sql) {
    TADOQuery* query = NewQuery(db, true);
    query->SetSQL(sql);
    query->Open();
    const QVariant value = query->Eof() ? QVariant() : query->Fields(0)->Value();
    FreeQuery(db, query);
    return value;
}

// Returns once another connection of the test database waits for a lock that an open
// transaction holds (PostgreSQL shows it; on SQLite, where the waiter sits in its busy
// handler, after a pause). Bounded: gives up after about ten seconds.
inline void WaitForBlockedConnection(const TTestDatabase& testDatabase) {
    if (testDatabase.Backend() != TestBackend::PostgreSQL) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return;
    }
    // Asked on a connection of its own: inside a transaction the activity view keeps one snapshot.
    const std::unique_ptr<TVardelDatabase> observer = testDatabase.Connect();
    for (int i = 0; i < 200; ++i) {
        const QVariant waiting =
            Scalar(observer.get(), QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                                  "datname=current_database() AND wait_event_type='Lock'"));
        if (waiting.toInt() > 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace qorv::testing
