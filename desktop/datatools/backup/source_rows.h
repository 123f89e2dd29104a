#pragma once

#include <QString>

class TADOQuery;
class TVardelDatabase;

// Reads a table of the source row by row with memory that stays flat however large it
// is: SQLite steps a forward-only statement; PostgreSQL, which would otherwise hand over
// the whole result at once, reads a cursor of the source's snapshot transaction (see
// BeginSourceSnapshot) a batch at a time.
class TSourceRows {
public:
    explicit TSourceRows(TVardelDatabase* source);
    ~TSourceRows();
    TSourceRows(const TSourceRows&) = delete;
    TSourceRows& operator=(const TSourceRows&) = delete;

    // Runs the statement and stands on its first row. Throws EDatabaseError.
    void Open(const QString& select);
    void Close();
    bool Eof() const;
    // The next row (the next batch of the cursor when this one is used up).
    void Next();
    // The current row's columns; their order stays the same for the whole statement.
    TADOQuery* Row() const { return query_; }
    const QString& Statement() const { return statement_; }

    // Rows a cursor hands over at a time.
    static constexpr int kCursorBatchRows = 2000;

private:
    void FetchBatch();

    TVardelDatabase* source_;
    TADOQuery* query_ = nullptr;
    QString statement_;
    bool cursor_ = false;
    int rowsInBatch_ = 0;
};

// PostgreSQL: begins the read-only transaction that holds the source's cursors, on one
// snapshot, so every table is read as it stood at the start. Nothing on SQLite.
void BeginSourceSnapshot(TVardelDatabase* source);
