#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "desktop/tagconfig/tables/table_save.h"

class TVardelDatabase;

// Kinds of name tables as TABLETYPE stores them. Type 2 (the product tables with
// density columns) is kept as it is but shown and saved by the Standard rules.
enum TNameTableType { kStandardNameTable = 0, kDiscreteNameTable = 1, kFlagsNameTable = 3 };

// The columns of the name table grid, in their order on screen.
enum TNameTableColumn {
    kNameListFlags,
    kNameListValue,
    kNameListFrom,
    kNameListTo,
    kNameListCode,
    kNameListName
};

// Item columns the grid does not show; they ride along with their row (NULL: invalid).
struct TNameItemExtras {
    QVariant cnvTableId;
    QVariant densityValue;
    QVariant tempValue;
    QVariant corrValue;
};

// One grid row as typed.
struct TNameTableCells {
    QString value;
    QString from;
    QString to;
    QString code;
    QString name;
    TNameItemExtras extras;
};

struct TNameTableItem {
    double from = 0;
    double to = 0;
    QString code;
    QString name;
    TNameItemExtras extras;
};

struct TNameTableRecord {
    QString name;
    int type = kStandardNameTable;
    QList<TNameTableCells> rows;  // always kNameTableRows
    // Items of a Standard or Discrete table beyond the rows shown, written back as read.
    QList<TNameTableItem> hiddenItems;
};

// The row of a grid cell that a check refused: marked in the grid, with the message
// (empty for a name in a Flags row without a bit).
struct TNameRowFailure {
    int row = -1;
    int column = kNameListName;
    QString message;
};

inline constexpr int kNameTableRows = 64;
// Flags rows 1 to 32 stand for the bits 0 to 31; row 0 for the value 0.
inline constexpr int kLastFlagsRow = 32;

// Reads and writes one name table with its items; the rules by which grid rows become
// items, and its text file.
class TNameTableEditor {
public:
    explicit TNameTableEditor(TVardelDatabase* database) : database_(database) {}

    // A new table (id 0 or less) is Standard with "OFF"/"Off" 0..0.5 and "ON"/"On"
    // 0.5..1. Read failures leave what was read.
    TNameTableRecord Load(int tableId) const;

    // The kind whose rules the grid follows: TypeBox position 0 Standard, 1 Discrete,
    // 2 Flags; and back (types the list does not offer show as Standard).
    static int TypeOfPosition(int position);
    static int PositionOfType(int type);

    // "00000000" for row 0, the row's bit as "%08X" for rows 1 to 32, else empty.
    static QString FlagsText(int row);
    static quint32 FlagsRowValue(int row);
    // The row of the value's lowest set bit (the value truncated to an integer), 0 when
    // no bit is set.
    static int FlagsRowOf(double value);

    // The items the rows make for the grid's kind (see the dialog), in row order. For
    // export both bounds are read as numbers in every kind and nothing is cut. False
    // with the refused row.
    static bool BuildItems(int type, const QList<TNameTableCells>& rows, bool forExport,
                           QList<TNameTableItem>* items, TNameRowFailure* failure);

    // Writes the table and the items in one transaction (see ReplaceTableRows).
    bool Save(const QString& name, int type, const QList<TNameTableItem>& items, TTableSaveTarget& target,
              QString* error) const;

    // The text file: a header and one line per item with the texts quoted.
    static QStringList ExportLines(const QList<TNameTableItem>& items);
    // The grid rows of a file's lines for the grid's kind: Flags lines go to the row of
    // their bit, other lines to the row of their place in the file; lines of fewer than
    // four fields and lines beyond the last row are left out.
    static QList<TNameTableCells> ImportRows(int type, const QStringList& lines);

    static QList<TNameTableCells> EmptyRows() { return QList<TNameTableCells>(kNameTableRows); }

private:
    TVardelDatabase* database_;
};
