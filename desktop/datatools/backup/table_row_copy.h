#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

#include "datastore/sql/query_fields.h"
#include "desktop/datatools/backup/import_id_maps.h"

class TADOQuery;
class TVardelDatabase;

// Writes the rows of one source table into the destination: NULL stays NULL (but for
// the time of a measurement in an import, which is refused), texts keep
// their blanks and empty texts, blobs their bytes, floats every bit and date-times their
// milliseconds. With the import's id maps, id columns are renumbered (see
// TImportIdMaps::MapOfColumn).
//
// Rows are written through one prepared insert of a batch of rows, each a round trip
// fewer to a server; a batch that fails is written again row by row, so the row the
// destination refuses is the one reported. The tail of a table goes through the
// prepared insert of one row.
class TTableRowCopy {
public:
    // `maps` only for an import.
    TTableRowCopy(TVardelDatabase* destination, const TImportIdMaps* maps);
    ~TTableRowCopy();
    TTableRowCopy(const TTableRowCopy&) = delete;
    TTableRowCopy& operator=(const TTableRowCopy&) = delete;

    // Prepares the inserts into `table` for the columns of the source row: those named in
    // `columns` (compared without case), every one when it is null.
    void Start(const QString& table, const TADOQuery& row, const QStringList* columns = nullptr);
    // Takes the source's current row; written with its batch. Throws EDatabaseError
    // (FailedRow() then names the refused row).
    void CopyRow(const TADOQuery& row);
    // Writes the rows taken so far. Throws as CopyRow.
    void Flush();
    // The row of the table that the destination refused, counted from 1.
    int FailedRow() const { return failedRow_; }
    // The statement of one row.
    QString Statement() const;

    // Most rows a batch holds, and most parameters of its statement (the query layer
    // matches each parameter name against those before it).
    static constexpr int kMostBatchRows = 250;
    static constexpr int kMostBatchParameters = 1000;

private:
    enum class TRule { AsIs, Renumber, LocationOrNone, MinusOne };
    struct TColumn {
        QString Name;
        TFieldType Type = ftUnknown;
        TFieldType Binding = ftUnknown;
        TRule Rule = TRule::AsIs;
        const TIdMap* Map = nullptr;
        int SourceIndex = 0;  // the field of the source row
        bool NullRefused = false;
    };
    TColumn PlanColumn(const QString& table, const TField& field) const;
    QVariant ValueOf(const TColumn& column, const TField& field) const;
    void WriteBatch();
    void WriteRowByRow();

    TVardelDatabase* destination_;
    const TImportIdMaps* maps_;
    TADOQuery* insertRow_ = nullptr;
    TADOQuery* insertBatch_ = nullptr;
    std::vector<TColumn> columns_;
    int batchRows_ = 1;
    // The values of the rows taken and not yet written, row after row.
    std::vector<QVariant> pending_;
    int pendingRows_ = 0;
    int rowsWritten_ = 0;
    int failedRow_ = 0;
};
