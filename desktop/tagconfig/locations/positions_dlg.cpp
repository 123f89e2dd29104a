/*
 * Shows the map editor's items in a grid and writes typed numbers straight back to them. Rows are
 * filled once from the editor's model, and each name cell carries the index of its item, which is
 * how an edit finds its way back. An edit reapplies its whole row to the item, sets the size where
 * the kind allows it, and then has the editor place the control. Entries that cannot be read are
 * replaced by the current value and reported together at the end.
 */
#include "desktop/tagconfig/locations/positions_dlg.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/edit_numbers.h"
#include "desktop/tagconfig/locations/location_map_editor.h"

namespace {

QString PositionRowPrefix(int kind) {
    switch (kind) {
        case TMapItem::KindLocation:
            return QStringLiteral("Location: ");
        case TMapItem::KindTag:
            return QStringLiteral("Tag: ");
        case TMapItem::KindReport:
            return QStringLiteral("Report: ");
        case TMapItem::KindChart:
            return QStringLiteral("Chart: ");
        case TMapItem::KindAsset:
            return QStringLiteral("Asset: ");
        default:
            return QString();
    }
}

// Table cells are editable by default in Qt, so the flag has to be removed for a read-only cell,
// not merely left unset.
QTableWidgetItem* NewPositionCell(const QString& text, bool editable) {
    auto* cell = new QTableWidgetItem(text);
    cell->setFlags(editable ? cell->flags() | Qt::ItemIsEditable : cell->flags() & ~Qt::ItemIsEditable);
    return cell;
}

}  // namespace

bool TPositionsDlg::SizeEditable(int kind) {
    return kind == TMapItem::KindReport || kind == TMapItem::KindChart || kind == TMapItem::KindAsset ||
           kind == TMapItem::KindBackground;
}

TPositionsDlg::TPositionsDlg(QWidget* owner, TLocationMapEditor& editor) : QDialog(owner), editor_(editor) {
    setWindowTitle(QStringLiteral("Map Item Positions"));
    posGrid = new QTableWidget(0, 5, this);
    posGrid->setObjectName(QStringLiteral("posGrid"));
    posGrid->setHorizontalHeaderLabels({QStringLiteral("Item Name"), QStringLiteral("X Position"),
                                        QStringLiteral("Y Position"), QStringLiteral("Width"),
                                        QStringLiteral("Height")});
    // With sorting on, a row could move as soon as one of its cells is set, and the cells that
    // follow would land in the wrong row.
    posGrid->setSortingEnabled(false);
    posGrid->verticalHeader()->hide();
    posGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(posGrid);
    resize(560, 360);
    FormCreate();
    // Connected after FormCreate, because filling the grid also emits itemChanged and would be
    // taken for edits.
    connect(posGrid, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* cell) { posGridEdited(cell->row()); });
}

void TPositionsDlg::FormCreate() {
    const TLocationMapModel& model = editor_.Model();
    for (int index = 0; index < model.Count(); ++index) {
        const TMapItem& item = model.Item(index);
        // Skipped items make rows and model indexes differ: if item 0 is hidden, item 1 stands in
        // row 0, so the index is stored in the name cell. isHidden tells whether the control
        // itself was hidden, not whether its page is on view.
        if (!item.Control || item.Control->isHidden()) {
            continue;
        }
        const int row = posGrid->rowCount();
        posGrid->insertRow(row);
        const bool sized = SizeEditable(item.Kind);
        auto* name = NewPositionCell(PositionRowPrefix(item.Kind) + item.Name, false);
        name->setData(Qt::UserRole, index);
        posGrid->setItem(row, kNameColumn, name);
        posGrid->setItem(row, kXColumn, NewPositionCell(EditNumberText(item.X), true));
        posGrid->setItem(row, kYColumn, NewPositionCell(EditNumberText(item.Y), true));
        // The size is taken from the control, as the item itself holds only a position.
        const QSize size = item.Control->size();
        posGrid->setItem(row, kWidthColumn,
                         NewPositionCell(sized ? QString::number(size.width()) : QString(), sized));
        posGrid->setItem(row, kHeightColumn,
                         NewPositionCell(sized ? QString::number(size.height()) : QString(), sized));
    }
}

// Applies all entries of the row whichever cell was changed, so the cells must always hold the
// item's current values; that is why a refused text is put back at once.
void TPositionsDlg::posGridEdited(int row) {
    const QTableWidgetItem* name = posGrid->item(row, kNameColumn);
    if (!name) {
        return;
    }
    const int index = name->data(Qt::UserRole).toInt();
    TMapItem& item = editor_.Model().Item(index);
    QStringList refused;
    // A cell that holds no number shows the item's value again and says so.
    const auto keep = [&](int column, const QString& kept) {
        QTableWidgetItem* cell = posGrid->item(row, column);
        refused << QStringLiteral("'%1' is not a number: the %2 stays %3.")
                       .arg(cell->text(), posGrid->horizontalHeaderItem(column)->text(), kept);
        // Restoring the text would otherwise emit itemChanged and start this method again for the
        // same row.
        const QSignalBlocker blocker(posGrid);
        cell->setText(kept);
    };
    const auto text = [&](int column) {
        const QTableWidgetItem* cell = posGrid->item(row, column);
        return cell ? cell->text().trimmed() : QString();
    };
    // Pairs each column with the field it feeds, so X and Y share the same reading and refusal.
    for (const auto& [column, value] : {std::pair{int(kXColumn), &item.X}, std::pair{int(kYColumn), &item.Y}}) {
        double typed = 0;
        if (ReadEditNumber(text(column), &typed)) {
            *value = typed;
        } else {
            keep(column, EditNumberText(*value));
        }
    }
    if (SizeEditable(item.Kind)) {
        // Starts from the present size so that a refused width or height keeps its old value while
        // the other is still applied. Sizes are whole numbers: "12.5" or an empty text makes toInt
        // report failure, and a control 200 wide shows 200 again.
        QSize size = item.Control->size();
        bool read = false;
        const int width = text(kWidthColumn).toInt(&read);
        read ? size.setWidth(width) : keep(kWidthColumn, QString::number(size.width()));
        const int height = text(kHeightColumn).toInt(&read);
        read ? size.setHeight(height) : keep(kHeightColumn, QString::number(size.height()));
        editor_.SetItemSize(index, size);
    }
    editor_.PlaceMapItem(index);
    // Shown after the item has been placed, so the accepted entries already apply while the
    // message is open.
    if (!refused.isEmpty()) {
        Prompt().ShowMessage(this, refused.join(QLatin1Char('\n')));
    }
}
