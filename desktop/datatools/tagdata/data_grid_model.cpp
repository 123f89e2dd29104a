/*
 * Serves measurement rows to a Qt view and keeps at most one unfinished row among them. That row
 * sits in rows_ itself: pending_ is its index, or -1, and pendingHasValue_ tells whether a value
 * was entered. BeginInsert opens it, setData fills it, PendingValues hands it out, and
 * CancelInsert or SetRows ends it. Nothing here writes to the database.
 */
#include "desktop/datatools/tagdata/data_grid_model.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "datastore/common/number_input.h"

void TDataGridModel::SetRows(std::vector<TMeasurementRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    // The old index means nothing in the new rows, so a reload also drops an unfinished row.
    pending_ = -1;
    pendingHasValue_ = false;
    endResetModel();
}

QList<TDateTime> TDataGridModel::Times() const {
    QList<TDateTime> times;
    times.reserve(static_cast<qsizetype>(rows_.size()));
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
        // The new row is not a measurement yet. Positions in the result can therefore differ from
        // grid rows: with row 1 of 0 to 3 pending, the list holds rows 0, 2 and 3.
        if (row != pending_) {
            times << rows_[row].Time;
        }
    }
    return times;
}

bool TDataGridModel::BeginInsert(int row, TDateTime time) {
    if (pending_ >= 0) {
        return false;
    }
    // The upper bound is the size, not the last index, so a row can be appended: with 3 rows, 9
    // becomes 3 and -1 becomes 0.
    row = std::clamp(row, 0, static_cast<int>(rows_.size()));
    beginInsertRows(QModelIndex(), row, row);
    rows_.insert(rows_.begin() + row, TMeasurementRow{time, 0});
    // Set before endInsertRows, because views may then ask for the row's data and flags at once.
    pending_ = row;
    pendingHasValue_ = false;
    endInsertRows();
    return true;
}

bool TDataGridModel::PendingValues(TDateTime& time, double& value) const {
    if (pending_ < 0 || !pendingHasValue_) {
        return false;
    }
    time = rows_[pending_].Time;
    value = rows_[pending_].Value;
    return true;
}

void TDataGridModel::CancelInsert() {
    if (pending_ < 0) {
        return;
    }
    beginRemoveRows(QModelIndex(), pending_, pending_);
    rows_.erase(rows_.begin() + pending_);
    // Cleared before endRemoveRows; otherwise the row that moves up to this index would pass for
    // the new, editable one.
    pending_ = -1;
    endRemoveRows();
}

int TDataGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDataGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TDataGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const TMeasurementRow& row = rows_[index.row()];
    // The 0 put in by BeginInsert is only a filler, so the cell stays blank until a value is
    // entered.
    const bool emptyValue = index.row() == pending_ && !pendingHasValue_;
    if (role == Qt::DisplayRole) {
        if (index.column() == 0) {
            return ToQDateTime(row.Time).toString(TimeFormat());
        }
        return emptyValue ? QVariant() : QVariant(QLocale().toString(row.Value, 'g', 15));
    }
    if (role == Qt::EditRole) {
        if (index.column() == 0) {
            return ToQDateTime(row.Time);
        }
        return emptyValue ? QVariant() : QVariant(row.Value);
    }
    return {};
}

QVariant TDataGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return section == 0 ? QStringLiteral("Timestamp") : QStringLiteral("Value");
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TDataGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.isValid() && index.row() == pending_) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}

bool TDataGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Code can call setData without asking flags(), so the stored measurements are protected here
    // as well.
    if (role != Qt::EditRole || !index.isValid() || index.row() != pending_) {
        return false;
    }
    TMeasurementRow& row = rows_[index.row()];
    if (index.column() == 0) {
        QDateTime time = value.toDateTime();
        if (value.typeId() == QMetaType::QString) {
            time = QDateTime::fromString(value.toString(), TimeFormat());
        }
        if (!time.isValid()) {
            return false;
        }
        row.Time = FromQDateTime(time);
    } else {
        bool ok = false;
        double number = 0;
        if (value.typeId() == QMetaType::QString) {
            ok = ReadUserNumber(value.toString(), &number);
        } else {
            number = value.toDouble(&ok);
            // A double in a QVariant may be infinite or NaN; neither is taken as a measurement.
            ok = ok && std::isfinite(number);
        }
        if (!ok) {
            return false;
        }
        row.Value = number;
        pendingHasValue_ = true;
    }
    emit dataChanged(index, index);
    return true;
}
