/*
 * Supplies the cell editors for number and list columns in the import grids. The view asks for an
 * editor, has it loaded from the cell, and on commit has its value written back to the model as
 * text.
 */
#include "desktop/datatools/import/import_grid_delegates.h"

#include <QComboBox>
#include <QSpinBox>

QWidget* TImportSpinDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* spin = new QSpinBox(parent);
    spin->setRange(minimum_, maximum_);
    return spin;
}

void TImportSpinDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // An empty cell reads as 0, which the spin box raises to its minimum, so with a range of 1 to
    // 4096 it opens at 1.
    static_cast<QSpinBox*>(editor)->setValue(index.data(Qt::EditRole).toInt());
}

void TImportSpinDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* spin = static_cast<QSpinBox*>(editor);
    // Takes in digits still being typed, so value() does not return the previous number.
    spin->interpretText();
    model->setData(index, QString::number(spin->value()), Qt::EditRole);
}

QWidget* TImportListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* list = new QComboBox(parent);
    list->addItems(entries_());
    list->setEditable(editable_);
    return list;
}

void TImportListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* list = static_cast<QComboBox*>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    // The match is exact and case-sensitive. A text outside the list is kept only if the list is
    // editable.
    const int found = list->findText(text);
    if (found >= 0)
        list->setCurrentIndex(found);
    else if (editable_)
        list->setEditText(text);
}

void TImportListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
}
