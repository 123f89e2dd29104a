#pragma once

#include <QString>

// The rules of the "Parameter properties" dialog, without its window.

// The type list's items, in order: "String", "Integer", "Floating-point",
// "Substitute-text"; stored as the codes 1, 3, 6 and 16. Any other code shows as
// "String".
int TypeIndexOfCode(int code);
int TypeCodeOfIndex(int index);

// The value as the dialog shows it: an Integer as the number its text starts with (0
// without one), a Floating-point number read with a point and shown in the user's
// locale; other types as stored.
QString ShownParameterValue(int code, const QString& stored);

// What the "..." button beside the value picks, by the parameter's name: a tag when it
// holds "TAG" (tested first, as a plain substring: STAGE picks a tag), else a location
// when it holds "LOC".
enum class TParameterPick { kNone, kTag, kLocation };
TParameterPick PickOfParameterName(const QString& name);

// The value to store for the type, or false when it does not pass: an Integer must be a
// whole number (stored as "%d"), a Floating-point number one in the user's locale
// (stored as "%lf" in the C locale); texts are stored trimmed.
bool StoredParameterValue(int typeIndex, const QString& value, QString* stored);
