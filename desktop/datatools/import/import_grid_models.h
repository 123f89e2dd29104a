#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include "desktop/datatools/import/import_preview.h"

class TImportLines;

// The "Row#" and "Data" grid of the raw and interim lines: a view of the lines, one row
// per line, the row number formatted "%04d". The grid shows at most kMostGridLines rows
// and kMostShownChars characters of a line: its rows cost memory whether shown or not,
// and a line of a megabyte cannot be laid out in a cell.
class TImportLinesModel : public QAbstractTableModel {
public:
    explicit TImportLinesModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    // The list stays the caller's; call again after it changed.
    void SetLines(const TImportLines* lines);
    static constexpr int kMostGridLines = 100000;
    static constexpr int kMostShownChars = 4096;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const TImportLines* lines_ = nullptr;
};

// The preview grid: "Timestamp" and one column per tag column; the first row holds the
// time format and the units, then one row per record.
class TImportPreviewModel : public QAbstractTableModel {
public:
    explicit TImportPreviewModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void SetPreview(TImportPreview preview);
    const TImportPreview& Preview() const { return preview_; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TImportPreview preview_;
    bool shown_ = false;
};
