#pragma once

#include <QString>
#include <functional>

#include "desktop/tagconfig/tables/table_kinds.h"

class TVardelDatabase;

// Where an editor saves its table. A new table (id 0 or less) is written under MAX+1;
// when that save fails, the id it took stays as `pendingId`, and the next save tries
// that id first (a larger one when another writer took it meanwhile).
struct TTableSaveTarget {
    int id = 0;
    int pendingId = 0;
};

// Writes a table as the editors save it, in one transaction: an existing table's items
// and row are deleted, then `insertRow` and `insertItems` write them anew under the id.
// The id becomes the saved one only after the commit. False with the reason in
// `error`; then everything is rolled back.
bool ReplaceTableRows(TVardelDatabase* database, const TTableKind& kind, TTableSaveTarget& target,
                      const std::function<void(int id)>& insertRow,
                      const std::function<void(int id)>& insertItems, QString* error);
