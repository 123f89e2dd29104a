#pragma once

#include <QString>
#include <vector>

#include "datastore/sql/query_fields.h"
#include "desktop/datatools/backup/import_id_maps.h"

class TADOQuery;
class TVardelDatabase;

// Writes the rows of one source table into the destination through one prepared insert
// that binds every column: NULL stays NULL, texts keep their blanks and empty texts,
// blobs their bytes, floats every bit and date-times their milliseconds. With the
// import's id maps, id columns are renumbered (see TImportIdMaps::MapOfColumn).
class TTableRowCopy {
public:
    // `maps` only for an import.
    TTableRowCopy(TVardelDatabase* destination, const TImportIdMaps* maps);
    ~TTableRowCopy();
    TTableRowCopy(const TTableRowCopy&) = delete;
    TTableRowCopy& operator=(const TTableRowCopy&) = delete;

    // Prepares the insert into `table` for the columns of the source row.
    void Start(const QString& table, const TADOQuery& row);
    // Inserts the source's current row. Throws EDatabaseError.
    void CopyRow(const TADOQuery& row);
    // The insert's SQL text.
    QString Statement() const;

private:
    enum class TRule { AsIs, Renumber, LocationOrNone, MinusOne };
    struct TColumn {
        QString Name;
        TFieldType Type = ftUnknown;
        TRule Rule = TRule::AsIs;
        const TIdMap* Map = nullptr;
    };
    TColumn PlanColumn(const QString& table, const TField& field) const;
    void BindColumn(const TColumn& column, const TField& field);

    TVardelDatabase* destination_;
    const TImportIdMaps* maps_;
    TADOQuery* insert_ = nullptr;
    std::vector<TColumn> columns_;
};
