#pragma once

#include <QString>
#include <QStringList>

// How long a preprocess script may run before it is stopped.
inline constexpr int kPreprocessTimeoutMs = 30000;

// Runs the user's preprocess function body over the raw lines. The body gets the raw
// data as the value of its parameter sRawData (each line followed by a carriage return;
// the data never becomes part of the script's source) and returns the interim data,
// which is split into lines at CR, LF or CRLF. True with `interimLines` filled; false
// with the script's error text (or the time-out) in `errorText` and no lines.
bool RunPreprocessBody(const QStringList& rawLines, const QString& body, QStringList& interimLines,
                       QString& errorText, int timeoutMs = kPreprocessTimeoutMs);
