#pragma once

#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>

// Editors of the wizard's grids: a spin box with bounds, and a list of texts (fixed, or
// editable for the unit) whose entries are asked for when the editor opens.
class TImportSpinDelegate : public QStyledItemDelegate {
public:
    TImportSpinDelegate(int minimum, int maximum, QObject* parent)
        : QStyledItemDelegate(parent), minimum_(minimum), maximum_(maximum) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    int minimum_;
    int maximum_;
};

class TImportListDelegate : public QStyledItemDelegate {
public:
    TImportListDelegate(std::function<QStringList()> entries, bool editable, QObject* parent)
        : QStyledItemDelegate(parent), entries_(std::move(entries)), editable_(editable) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    std::function<QStringList()> entries_;
    bool editable_;
};
