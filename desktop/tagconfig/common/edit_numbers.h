#pragma once

#include <QString>

// Numbers in the dialogs' edits follow the user's locale (decimal separator, up to 15
// significant digits); numbers in files and SQL text always use the C locale, so a file
// reads back the same on any machine.

QString EditNumberText(double value);
// False when the text is not a finite number in the user's locale (nor in the C locale).
bool ReadEditNumber(const QString& text, double* value);

QString FileNumberText(double value);
bool ReadFileNumber(const QString& text, double* value);
