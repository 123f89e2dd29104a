/*
 * Moves a name table between its database rows, the 64 text rows of a grid and a text file. Load
 * turns stored items into cells, BuildItems checks cells and turns them into items, and Save and
 * ExportLines take items on; ImportRows makes cells straight from file lines. The kind of table
 * decides which cells count: a Standard row uses its two bounds, a Discrete row its single value,
 * and a Flags row gets its number from its position in the grid.
 */
#include "desktop/tagconfig/tables/name_table_editor.h"

#include <QLocale>
#include <bit>
#include <cmath>
#include <utility>

#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/tagconfig/common/edit_numbers.h"
#include "desktop/tagconfig/tables/conversion_editor.h"
#include "desktop/tagconfig/tables/table_files.h"

namespace {

const QString kNameTableFileHeader = QStringLiteral("FromValue;ToValue;ItemCode;ItemName");
constexpr int kItemCodeLength = 32;
constexpr int kItemNameLength = 64;

// A null field and a column absent from the result both give a null QVariant that still carries
// its type. Such a variant counts as valid, so Save binds it as it is.
QVariant NullableItemField(const TADOQuery& query, const QString& name, QMetaType type) {
    const TField* field = query.FindField(name);
    return field && !field->IsNull() ? field->Value() : QVariant(type);
}

TNameItemExtras ReadNameItemExtras(const TADOQuery& query) {
    const QMetaType number = QMetaType::fromType<double>();
    return {NullableItemField(query, QStringLiteral("CNVTABLEID"), QMetaType::fromType<int>()),
            NullableItemField(query, QStringLiteral("DENSITYVALUE"), number),
            NullableItemField(query, QStringLiteral("TEMPVALUE"), number),
            NullableItemField(query, QStringLiteral("CORRVALUE"), number)};
}

// Tries the user's locale first and plain C notation second. A fraction such as 1.5 is refused.
bool ReadDiscreteInteger(const QString& text, int* value) {
    bool ok = false;
    *value = QLocale().toInt(text.trimmed(), &ok);
    if (!ok) {
        *value = QLocale::c().toInt(text.trimmed(), &ok);
    }
    return ok;
}

// Types shown by rules of their own; every other type follows the Standard rules.
int NameGridKind(int type) {
    return type == kDiscreteNameTable || type == kFlagsNameTable ? type : kStandardNameTable;
}

}  // namespace

int TNameTableEditor::TypeOfPosition(int position) {
    return position == 1 ? kDiscreteNameTable : position == 2 ? kFlagsNameTable : kStandardNameTable;
}

// Type 2 lands on position 0, which TypeOfPosition turns into type 0, so a caller that must keep
// the stored type has to hold it separately.
int TNameTableEditor::PositionOfType(int type) {
    return type == kDiscreteNameTable ? 1 : type == kFlagsNameTable ? 2 : 0;
}

// Row 5 shows 1 << 4, that is "00000010".
QString TNameTableEditor::FlagsText(int row) {
    if (row < 0 || row > kLastFlagsRow) {
        return QString();
    }
    return QString::asprintf("%08X", FlagsRowValue(row));
}

// The range test guards the shift, which is undefined for a negative count or one of 32 and more.
// Row 0 and the rows past 32 all give 0, so FlagsText and BuildItems check the row themselves.
quint32 TNameTableEditor::FlagsRowValue(int row) {
    return row <= 0 || row > kLastFlagsRow ? 0 : quint32(1) << (row - 1);
}

int TNameTableEditor::FlagsRowOf(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    // fmod brings the value into the range of qint64 before the cast, and the step to quint32
    // wraps negatives: -1 becomes FFFFFFFF and lands on row 1. For 12 (binary 1100) two zero bits
    // lie below the lowest set one, which gives row 3.
    const auto bits = static_cast<quint32>(static_cast<qint64>(std::fmod(std::trunc(value), 4294967296.0)));
    return bits == 0 ? 0 : std::countr_zero(bits) + 1;
}

TNameTableRecord TNameTableEditor::Load(int tableId) const {
    TNameTableRecord record;
    record.rows = EmptyRows();
    if (tableId <= 0) {
        record.rows[0] = {EditNumberText(0),     EditNumberText(0),     EditNumberText(0.5),
                          QStringLiteral("OFF"), QStringLiteral("Off"), {}};
        record.rows[1] = {EditNumberText(0.5),  EditNumberText(0.5),  EditNumberText(1),
                          QStringLiteral("ON"), QStringLiteral("On"), {}};
        return record;
    }
    try {
        TADOQuery query(database_);
        query.SetSQL(QStringLiteral("SELECT * FROM nametables WHERE NAMETABLEID=%1").arg(tableId));
        query.Open();
        if (!query.Eof()) {
            record.name = query.FieldByName(QStringLiteral("NAMETABLENAME"))->AsString();
            record.type = query.FieldByName(QStringLiteral("TABLETYPE"))->AsInteger();
        }
        query.Close();
        query.SetSQL(QStringLiteral("SELECT * FROM nametableitems WHERE NAMETABLEID=%1 ORDER BY FROMVALUE")
                         .arg(tableId));
        query.Open();
        int nextRow = 0;
        for (; !query.Eof(); query.Next()) {
            TNameTableItem item{query.FieldByName(QStringLiteral("FROMVALUE"))->AsFloat(),
                                query.FieldByName(QStringLiteral("TOVALUE"))->AsFloat(),
                                query.FieldByName(QStringLiteral("ITEMCODE"))->AsString(),
                                query.FieldByName(QStringLiteral("ITEMNAME"))->AsString(),
                                ReadNameItemExtras(query)};
            // Flags items go to the row of their bit, whatever their place in the result; the
            // others fill the rows from the top in FROMVALUE order.
            const int row = record.type == kFlagsNameTable ? FlagsRowOf(item.from) : nextRow++;
            // With 70 Standard items, rows 0 to 63 are filled and the last 6 are kept aside. Flags
            // rows end at 32 and never get here.
            if (row >= kNameTableRows) {
                record.hiddenItems.append(item);
                continue;
            }
            // The lower bound fills both the Value and the From cell, so it is there whichever of
            // the two columns the kind shows.
            record.rows[row] = {EditNumberText(item.from),
                                EditNumberText(item.from),
                                EditNumberText(item.to),
                                item.code,
                                item.name,
                                item.extras};
        }
    } catch (const std::exception&) {
        // What was read stays.
    }
    return record;
}

// Reduces each row to two bound texts, a code and a name, then reads the bounds as numbers. The
// first refused cell ends the work with `items` holding only the rows before it, so use the list
// only when the result is true.
bool TNameTableEditor::BuildItems(int type, const QList<TNameTableCells>& rows, bool forExport,
                                  QList<TNameTableItem>* items, TNameRowFailure* failure) {
    const int kind = NameGridKind(type);
    items->clear();
    for (int row = 0; row < rows.size(); ++row) {
        const TNameTableCells& cells = rows[row];
        QString from = (kind == kDiscreteNameTable ? cells.value : cells.from).trimmed();
        QString to = kind == kStandardNameTable ? cells.to.trimmed() : QString();
        QString code = cells.code;
        QString name = cells.name;
        // These name the column each text was taken from, also when one bound is copied to the
        // other, so that a failure points at the right cell.
        int fromColumn = kind == kDiscreteNameTable ? kNameListValue : kNameListFrom;
        int toColumn = kind == kDiscreteNameTable ? kNameListValue : kNameListTo;
        if (kind == kFlagsNameTable) {
            // Cells may still hold texts from another kind, so both are dropped and the bound
            // comes from the row: a name in row 3 gets 4. An unnamed row is left without a bound
            // and skipped below.
            from.clear();
            code.clear();
            if (!name.isEmpty()) {
                if (row > kLastFlagsRow) {
                    *failure = {row, kNameListName, QString()};  // a row without a bit
                    return false;
                }
                from = QString::number(FlagsRowValue(row));
            }
            fromColumn = toColumn = kNameListFlags;
        }
        // A row needs at least one bound and at least one text; otherwise it is passed over
        // without a failure.
        if ((from.isEmpty() && to.isEmpty()) || (code.isEmpty() && name.isEmpty())) {
            continue;
        }
        // A single bound stands for both: an empty From with a To of 10 gives 10 to 10.
        if (to.isEmpty()) {
            to = from;
            toColumn = fromColumn;
        }
        if (from.isEmpty()) {
            from = to;
            fromColumn = toColumn;
        }
        TNameTableItem item;
        if (kind == kDiscreteNameTable && !forExport) {
            int value = 0;
            if (!ReadDiscreteInteger(from, &value)) {
                *failure = {row, fromColumn, QStringLiteral("'%1' is not a valid integer value").arg(from)};
                return false;
            }
            item.from = item.to = value;
        } else {
            if (!ReadEditNumber(from, &item.from)) {
                *failure = {row, fromColumn, NotAFloatText(from)};
                return false;
            }
            if (!ReadEditNumber(to, &item.to)) {
                *failure = {row, toColumn, NotAFloatText(to)};
                return false;
            }
            // Bounds typed as 10 and 5 become 5 to 10.
            if (item.from > item.to) {
                std::swap(item.from, item.to);
            }
        }
        // Code and name stand in for each other before the cut. A 40-character code without a name
        // is saved as a code of 32 characters and a name of 40.
        item.code = code.isEmpty() ? name : code;
        item.name = name.isEmpty() ? code : name;
        if (!forExport) {
            item.code = item.code.left(kItemCodeLength);
            item.name = item.name.left(kItemNameLength);
        }
        item.extras = cells.extras;
        items->append(item);
    }
    return true;
}

// Supplies the two inserts for ReplaceTableRows, each working on the id it is handed. `type` is
// written as passed, not reduced to the grid's kind, so a type 2 can stay one.
bool TNameTableEditor::Save(const QString& name, int type, const QList<TNameTableItem>& items,
                            TTableSaveTarget& target, QString* error) const {
    const auto insertRow = [&](int id) {
        TADOQuery query(database_);
        query.SetSQL(
            QStringLiteral("INSERT INTO nametables (NAMETABLEID,NAMETABLENAME,TABLETYPE) "
                           "VALUES(:NAMETABLEID,:NAMETABLENAME,:TABLETYPE)"));
        SetQueryParam(query.Parameters, QStringLiteral("NAMETABLEID"), id, false, 0);
        SetQueryParam(query.Parameters, QStringLiteral("NAMETABLENAME"), name, false, 0);
        SetQueryParam(query.Parameters, QStringLiteral("TABLETYPE"), type, false, 0);
        query.ExecSQL();
    };
    const auto insertItems = [&](int id) {
        TADOQuery query(database_);
        query.SetSQL(QStringLiteral(
            "INSERT INTO nametableitems "
            "(NAMETABLEID,FROMVALUE,TOVALUE,ITEMCODE,ITEMNAME,CNVTABLEID,DENSITYVALUE,"
            "TEMPVALUE,CORRVALUE) VALUES(:NAMETABLEID,:FROMVALUE,:TOVALUE,:ITEMCODE,:ITEMNAME,:CNVTABLEID,"
            ":DENSITYVALUE,:TEMPVALUE,:CORRVALUE)"));
        for (const TNameTableItem& item : items) {
            // One query serves all items, so every parameter is set anew for each, nulls included.
            // Rows that were new or imported have invalid extras without a type; a typed null
            // takes their place.
            const QList<std::pair<const char*, QVariant>> values{
                {"NAMETABLEID", id},
                {"FROMVALUE", item.from},
                {"TOVALUE", item.to},
                {"ITEMCODE", item.code},
                {"ITEMNAME", item.name},
                {"CNVTABLEID", item.extras.cnvTableId.isValid() ? item.extras.cnvTableId
                                                                : QVariant(QMetaType::fromType<int>())},
                {"DENSITYVALUE", item.extras.densityValue.isValid()
                                     ? item.extras.densityValue
                                     : QVariant(QMetaType::fromType<double>())},
                {"TEMPVALUE", item.extras.tempValue.isValid() ? item.extras.tempValue
                                                              : QVariant(QMetaType::fromType<double>())},
                {"CORRVALUE", item.extras.corrValue.isValid() ? item.extras.corrValue
                                                              : QVariant(QMetaType::fromType<double>())},
            };
            for (const auto& [column, value] : values) {
                SetQueryParam(query.Parameters, QString::fromLatin1(column), value, false, 0);
            }
            query.ExecSQL();
        }
    };
    return ReplaceTableRows(database_, NameTableKind(), target, insertRow, insertItems, error);
}

QStringList TNameTableEditor::ExportLines(const QList<TNameTableItem>& items) {
    QStringList lines{kNameTableFileHeader};
    for (const TNameTableItem& item : items) {
        lines << TableFileNumber(item.from) + QLatin1Char(';') + TableFileNumber(item.to) +
                     QStringLiteral(";\"") + item.code + QStringLiteral("\";\"") + item.name +
                     QLatin1Char('"');
    }
    return lines;
}

QList<TNameTableCells> TNameTableEditor::ImportRows(int type, const QStringList& lines) {
    QList<TNameTableCells> rows = EmptyRows();
    TStringList fields;
    for (qsizetype line = 1; line < lines.size(); ++line) {
        if (SplitDelimitedText(lines[line], QStringLiteral(";"), QStringLiteral("\""), fields) < 4) {
            continue;
        }
        const double from = ReadTableFileNumber(fields[0]);
        const qsizetype row = NameGridKind(type) == kFlagsNameTable ? FlagsRowOf(from) : line - 1;
        if (row >= kNameTableRows) {
            continue;
        }
        // The file has no fields for the extras, so they stay invalid and are saved as nulls.
        rows[row] = {EditNumberText(from),
                     EditNumberText(from),
                     EditNumberText(ReadTableFileNumber(fields[1])),
                     fields[2],
                     fields[3],
                     {}};
    }
    return rows;
}
