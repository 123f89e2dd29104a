#pragma once

#include <QString>
#include <initializer_list>

class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

// Controls of the configuration dialogs carry their object names, by which the entry
// checks name them (ShowFailedCheck) and tests find them.
QPushButton* NewNamedButton(QWidget* parent, const char* name, const QString& caption);
QLineEdit* NewNamedEdit(QWidget* parent, const char* name, int maxLength);
// The dialog's closing buttons, at the right.
QHBoxLayout* ClosingButtonRow(std::initializer_list<QPushButton*> buttons);

// The list dialogs keep each row's id in the first column's Qt::UserRole.
// Focuses the row of `id`; nothing when no row carries it.
void FocusRowWithId(QTreeWidget* grid, int id);
// The focused row's id; 0 without a focused row.
int FocusedRowId(const QTreeWidget* grid);
