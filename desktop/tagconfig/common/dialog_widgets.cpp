/*
 * Builds named controls and the button row for dialogs, and finds or reads the current row of a
 * list by the id stored in it.
 */
#include "desktop/tagconfig/common/dialog_widgets.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

QPushButton* NewNamedButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QLineEdit* NewNamedEdit(QWidget* parent, const char* name, int maxLength) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(maxLength);
    return edit;
}

// The stretch comes first and pushes the buttons right, in the order given. The layout has no
// parent until the caller adds it to one.
QHBoxLayout* ClosingButtonRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* button : buttons) {
        row->addWidget(button);
    }
    return row;
}

// Searches top-level rows and stops at the first match; without one the current row stays.
void FocusRowWithId(QTreeWidget* grid, int id) {
    for (int row = 0; row < grid->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = grid->topLevelItem(row);
        if (item->data(0, Qt::UserRole).toInt() == id) {
            grid->setCurrentItem(item);
            return;
        }
    }
}

int FocusedRowId(const QTreeWidget* grid) {
    const QTreeWidgetItem* current = grid->currentItem();
    return current ? current->data(0, Qt::UserRole).toInt() : 0;
}
