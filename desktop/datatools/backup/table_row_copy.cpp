#include "desktop/datatools/backup/table_row_copy.h"

#include <QStringList>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

namespace {

// The parameter type a column is bound as, by the source column's type.
TFieldType BindingTypeOf(TFieldType sourceType) {
    switch (sourceType) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftBoolean:
            return ftInteger;
        case ftLargeint:
            return ftLargeint;
        case ftFloat:
        case ftCurrency:
            return ftFloat;
        case ftDate:
        case ftTime:
        case ftDateTime:
            return ftDateTime;
        case ftBlob:
            return ftBlob;
        default:
            return ftString;
    }
}

// Imported tags must not raise the other system's messenger alarms.
bool IsAlarmNumberColumn(const QString& table, const QString& column) {
    if (table.compare(QLatin1String("tags"), Qt::CaseInsensitive) != 0) {
        return false;
    }
    static const QStringList alarms = {QStringLiteral("LOLOALARM"), QStringLiteral("LOALARM"),
                                       QStringLiteral("HIALARM"), QStringLiteral("HIHIALARM"),
                                       QStringLiteral("TIMEALARM")};
    return alarms.contains(column, Qt::CaseInsensitive);
}

}  // namespace

TTableRowCopy::TTableRowCopy(TVardelDatabase* destination, const TImportIdMaps* maps)
    : destination_(destination), maps_(maps) {}

TTableRowCopy::~TTableRowCopy() {
    FreeQuery(destination_, insert_);
}

TTableRowCopy::TColumn TTableRowCopy::PlanColumn(const QString& table, const TField& field) const {
    TColumn column;
    column.Name = field.FieldName();
    column.Type = field.DataType();
    if (!maps_) {
        return column;
    }
    if (IsAlarmNumberColumn(table, column.Name)) {
        column.Rule = TRule::MinusOne;
    } else if (column.Type == ftInteger && table.compare(QLatin1String("DataEditorTags"), Qt::CaseInsensitive) == 0 &&
               column.Name.compare(QLatin1String("DATAEDITORID"), Qt::CaseInsensitive) == 0) {
        // The location the editor was opened for; 0 is none.
        column.Rule = TRule::LocationOrNone;
        column.Map = &maps_->LocationMap;
    } else if (column.Type == ftInteger) {
        column.Map = maps_->MapOfColumn(table, column.Name);
        column.Rule = column.Map ? TRule::Renumber : TRule::AsIs;
    }
    return column;
}

void TTableRowCopy::Start(const QString& table, const TADOQuery& row) {
    columns_.clear();
    QStringList names;
    QStringList markers;
    for (int index = 0; index < row.FieldCount(); ++index) {
        const TField& field = *row.Fields(index);
        columns_.push_back(PlanColumn(table, field));
        names << SqlName(destination_->Dialect, field.FieldName());
        markers << QLatin1Char(':') + field.FieldName();
    }
    if (!insert_) {
        insert_ = NewQuery(destination_, false);
        insert_->CommandTimeout = 300;
        // A failing row fails the run, which rolls the whole transaction back.
        insert_->FailureKeepsTransaction = false;
    }
    insert_->SetSQL(QStringLiteral("INSERT INTO %1 (%2) VALUES(%3)")
                        .arg(table, names.join(QLatin1Char(',')), markers.join(QLatin1Char(','))));
    for (int index = 0; index < insert_->Parameters.Count(); ++index) {
        insert_->Parameters[index].DataType = BindingTypeOf(columns_[index].Type);
    }
}

void TTableRowCopy::BindColumn(const TColumn& column, const TField& field) {
    TParameters& parameters = insert_->Parameters;
    if (column.Rule == TRule::MinusOne) {
        SetQueryParam(parameters, column.Name, -1, false, 0);
        return;
    }
    if (field.IsNull()) {
        SetQueryParam(parameters, column.Name, QVariant(), false, 0);
        return;
    }
    switch (BindingTypeOf(column.Type)) {
        case ftInteger:
        case ftLargeint: {
            const qint64 value = column.Type == ftBoolean ? (field.AsBoolean() ? 1 : 0) : field.AsLargeInt();
            if (column.Rule == TRule::AsIs || (column.Rule == TRule::LocationOrNone && value == 0)) {
                SetQueryParam(parameters, column.Name, value, false, 0);
            } else {
                SetQueryParam(parameters, column.Name, maps_->MappedId(*column.Map, value), false, 0);
            }
            return;
        }
        case ftFloat:
            SetQueryParam(parameters, column.Name, field.AsFloat(), false, 0);
            return;
        case ftDateTime:
            SetQueryParam(parameters, column.Name, field.AsDateTime(), true, 0);
            return;
        case ftBlob: {
            // An empty value must not read as a null one on binding, which writes NULL.
            const QByteArray bytes = field.AsBytes();
            SetBlobParam(parameters, column.Name, bytes.isNull() ? QByteArray("", 0) : bytes);
            return;
        }
        default: {
            const QString text = field.AsString();
            SetQueryParam(parameters, column.Name, text.isNull() ? QStringLiteral("") : text, false, 0);
            return;
        }
    }
}

void TTableRowCopy::CopyRow(const TADOQuery& row) {
    for (int index = 0; index < static_cast<int>(columns_.size()); ++index) {
        BindColumn(columns_[index], *row.Fields(index));
    }
    insert_->ExecSQL();
}

QString TTableRowCopy::Statement() const {
    return insert_ ? insert_->SQLText() : QString();
}
