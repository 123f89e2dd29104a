#pragma once

#include <QList>
#include <QString>

#include "desktop/tagconfig/tables/table_kinds.h"

class TVardelDatabase;

struct TTableListRow {
    int id = 0;
    QString name;
};

// The SQL of the conversion and name table lists: the tables by name, whether one is
// in use, deleting and cloning. Deleting and cloning each write in one transaction, so
// no table is ever left without its items or with half of them.
class TTableList {
public:
    TTableList(const TTableKind& kind, TVardelDatabase* database) : kind_(kind), database_(database) {}

    // Every table by name; a read failure leaves the rows read so far.
    QList<TTableListRow> Load() const;
    // True when a tag (or, for a conversion, a name table item) names the table, or
    // when that cannot be read.
    bool InUse(int tableId) const;
    // Deletes the items, then the table. False with the reason in `error`; then nothing
    // was deleted.
    bool Delete(int tableId, QString* error) const;
    // A whole copy (every column of the table row and of its items) under MAX+1, named
    // "Clone of: " and the old name, cut to 64 characters. Returns the new id, or 0 with
    // the reason in `error` and nothing written.
    int Clone(int tableId, QString* error) const;

private:
    const TTableKind& kind_;
    TVardelDatabase* database_;
};
