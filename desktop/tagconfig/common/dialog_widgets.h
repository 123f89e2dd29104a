#pragma once

#include <QString>
#include <initializer_list>

class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QWidget;

// Controls of the configuration dialogs carry their object names, by which the entry
// checks name them (ShowFailedCheck) and tests find them.
QPushButton* NewNamedButton(QWidget* parent, const char* name, const QString& caption);
QLineEdit* NewNamedEdit(QWidget* parent, const char* name, int maxLength);
// The dialog's closing buttons, at the right.
QHBoxLayout* ClosingButtonRow(std::initializer_list<QPushButton*> buttons);
