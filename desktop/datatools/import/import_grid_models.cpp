/*
 * Feeds two table grids, one with the lines of a text and one with a finished preview. Each setter
 * swaps its data between beginResetModel and endResetModel, so attached views drop their old
 * indexes and ask again for counts and cells. The line grid fetches a line when its cell is asked
 * for, while the preview grid holds all its rows itself.
 */
#include "desktop/datatools/import/import_grid_models.h"

#include <cmath>

#include "desktop/datatools/import/import_lines.h"

// Only the pointer is kept, so the list must live as long as the model shows it; null empties the
// grid.
void TImportLinesModel::SetLines(const TImportLines* lines) {
    beginResetModel();
    lines_ = lines;
    endResetModel();
}

int TImportLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !lines_ ? 0 : qMin(lines_->size(), kMostGridLines);
}

int TImportLinesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TImportLinesModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !lines_ || index.row() >= lines_->size())
        return QVariant();
    if (index.column() == 0)
        return QString::asprintf("%04d", index.row() + 1);
    const QString line = lines_->at(index.row());
    return line.size() > kMostShownChars ? line.left(kMostShownChars) + QChar(0x2026) : line;
}

QVariant TImportLinesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    return section == 0 ? QStringLiteral("Row#") : QStringLiteral("Data");
}

void TImportPreviewModel::SetPreview(TImportPreview preview) {
    beginResetModel();
    preview_ = std::move(preview);
    shown_ = true;
    endResetModel();
}

int TImportPreviewModel::rowCount(const QModelIndex& parent) const {
    // Before the first SetPreview there are no rows or columns; after it, even a preview without
    // records shows the row of format and units.
    return parent.isValid() || !shown_ ? 0 : static_cast<int>(preview_.Rows.size()) + 1;
}

int TImportPreviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !shown_ ? 0 : static_cast<int>(preview_.TagNames.size()) + 1;
}

QVariant TImportPreviewModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole)
        return QVariant();
    const int column = index.column();
    if (index.row() == 0)
        return column == 0 ? QStringLiteral("dd-mmm-yyyy hh:nn:ss") : preview_.TagUnits.value(column - 1);
    // Grid row 0 and column 0 are extra, so grid row 3, column 2 is Rows[2].Values[1].
    const TImportPreview::TRow& row = preview_.Rows[static_cast<std::size_t>(index.row() - 1)];
    if (column == 0)
        return PreviewTimeText(row.Time);
    const double value = row.Values[static_cast<std::size_t>(column - 1)];
    // NaN stands for a record without a value for this tag and gives a blank cell.
    return std::isnan(value) ? QVariant() : QVariant(PreviewValueText(value));
}

QVariant TImportPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    return section == 0 ? QStringLiteral("Timestamp") : preview_.TagNames.value(section - 1);
}
