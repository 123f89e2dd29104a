#pragma once

#include <QString>
#include <QStringList>

class TImportLines;

// How long a preprocess script may run before it is stopped.
inline constexpr int kPreprocessTimeoutMs = 30000;
// The most characters of raw data a preprocess script is given: the script holds them all.
inline constexpr qsizetype kMostPreprocessChars = 16 * 1024 * 1024;

// Runs the user's preprocess function body over the raw lines. The body gets the raw
// data as the value of its parameter sRawData (each line followed by a carriage return;
// the data never becomes part of the script's source) and returns the interim data,
// which is split into lines at CR, LF or CRLF. True with `interimLines` filled; false
// with the script's error text (or the time-out) in `errorText` and no lines.
// Raw data beyond kMostPreprocessChars is refused with a message.
bool RunPreprocessBody(const TImportLines& rawLines, const QString& body, TImportLines& interimLines,
                       QString& errorText, int timeoutMs = kPreprocessTimeoutMs);
