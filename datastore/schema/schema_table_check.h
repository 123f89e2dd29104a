#pragma once

#include <QString>
#include <functional>
#include <vector>

class TVardelDatabase;

// What every table check is built from: column and index lists in the order their
// table lists them, the creation of a table, and the chain of upgrade steps.

enum class TColumnKind { Integer, Float, DateTime, Text, Blob };

struct TColumnDef {
    QString Name;
    TColumnKind Kind = TColumnKind::Integer;
    int Length = 0;  // text columns only
};

inline TColumnDef IntegerColumn(const QString& name) {
    return {name, TColumnKind::Integer, 0};
}
inline TColumnDef FloatColumn(const QString& name) {
    return {name, TColumnKind::Float, 0};
}
inline TColumnDef DateTimeColumn(const QString& name) {
    return {name, TColumnKind::DateTime, 0};
}
inline TColumnDef TextColumn(const QString& name, int length) {
    return {name, TColumnKind::Text, length};
}
inline TColumnDef BlobColumn(const QString& name) {
    return {name, TColumnKind::Blob, 0};
}

// Adds the column with the block of its kind.
bool AddColumn(TVardelDatabase* connection, const QString& table, const TColumnDef& column);
// Adds the columns in order; false at the first failure.
bool AddColumns(TVardelDatabase* connection, const QString& table, const std::vector<TColumnDef>& columns);

struct TIndexDef {
    QString Name;
    QString Columns;  // "COL" or "COL1,COL2"
    bool Unique = false;
    QString Included{};  // carried beside the key (see CreateIndexStatement)
};

// The body of an index function: RecreateIndex for each index in order, false at the
// first that cannot be created.
bool RecreateIndexes(TVardelDatabase* connection, const QString& table,
                     const std::vector<TIndexDef>& indexes);
// CreateIndex for each index in order, false at the first failure.
bool CreateIndexes(TVardelDatabase* connection, const QString& table, const std::vector<TIndexDef>& indexes);


// Runs `work` so that its schema changes are kept whole or not at all: inside a
// transaction of its own (a savepoint within a caller's transaction), committed when
// `work` returns true and rolled back otherwise, LastError keeping the failure's text.
// Both databases here undo data-definition statements with the transaction.
bool RunAllOrNothing(TVardelDatabase* connection, const std::function<bool()>& work);

// The key column a table is created with: INTEGER, or CHAR(TextLength) when above 0.
struct TTableKey {
    QString Name;
    int TextLength = 0;
};

// Creates a missing table whole: CreateTable with the key, each column in order (false
// at the first failure), then `finish` (indexes, default rows), whose result is the
// result. All of it runs under RunAllOrNothing, so a failure leaves no half-made table
// for the next run to take as existing.
bool CreateWholeTable(TVardelDatabase* connection, const QString& table, const TTableKey& key,
                      const std::vector<TColumnDef>& columns, const std::function<bool()>& finish = {});

// One upgrade step: when `Marker` exists the table is current; otherwise `Columns` are
// added in order and `FollowUp` runs (data conversions ignore their own errors; a
// follow-up returns false only for a failure that fails the check, such as an index).
struct TUpgradeStep {
    QString Marker;
    std::vector<TColumnDef> Columns;
    std::function<bool()> FollowUp;
};

// A follow-up that creates one index (not unique) with CreateIndex; its failure fails
// the check.
std::function<bool()> CreateIndexFollowUp(TVardelDatabase* connection, const QString& table,
                                          const QString& indexName, const QString& columns);

// A follow-up that runs one data conversion and ignores its failure.
std::function<bool()> ConversionFollowUp(TVardelDatabase* connection, const QString& sql);

// Runs the steps of an existing table, newest first, up to the first whose marker
// exists. A table whose newest marker exists is left alone (no statement but the two
// existence tests). Otherwise the chain runs under RunAllOrNothing: a failing step
// leaves none of the chain's columns behind, so the next run starts it again.
bool RunUpgradeSteps(TVardelDatabase* connection, const QString& table,
                     const std::vector<TUpgradeStep>& steps);

// The scheme of every table check: CreateWholeTable when TableExists is false,
// RunUpgradeSteps otherwise (a table without steps is left alone).
bool CheckTable(TVardelDatabase* connection, const QString& table, const TTableKey& key,
                const std::vector<TColumnDef>& columns, const std::function<bool()>& finish,
                const std::vector<TUpgradeStep>& steps);

// Runs one statement without parameters; false when it fails. LastError is left alone:
// for data conversions and default rows, whose failures do not fail a check.
bool TryExecute(TVardelDatabase* connection, const QString& sql);
