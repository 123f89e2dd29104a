#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "desktop/datatools/tagdata/measurement_rows.h"

// The tag data dialog's grid: the measurements between the markers ("Timestamp",
// "Value"), read only, plus at most one new row that the navigator's Insert adds and
// Post or Cancel ends. Only the new row's cells can be edited.
class TDataGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(std::vector<TMeasurementRow> rows);
    const std::vector<TMeasurementRow>& Rows() const { return rows_; }
    QList<TDateTime> Times() const;

    // Adds the new row at `row` (clamped) with the time and no value; false when one
    // is pending already.
    bool BeginInsert(int row, TDateTime time);
    bool Inserting() const { return pending_ >= 0; }
    int PendingRow() const { return pending_; }
    // The new row's time and value; false when the value was not entered.
    bool PendingValues(TDateTime& time, double& value) const;
    void CancelInsert();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The new row takes a QDateTime (or text "dd-MM-yyyy hh:mm:ss") as its time and a
    // number (or text in the user's locale) as its value.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The format of the grid's times.
    static QString TimeFormat() { return QStringLiteral("dd-MM-yyyy hh:mm:ss"); }

private:
    std::vector<TMeasurementRow> rows_;
    int pending_ = -1;
    bool pendingHasValue_ = false;
};
