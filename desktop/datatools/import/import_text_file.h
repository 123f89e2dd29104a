#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reading the texts an import starts from (see also TImportLines): a file that is not
// valid UTF-8 is taken as Windows-1252, so a "°" arrives either way.

// Files above this size are refused.
inline constexpr qint64 kMaxImportFileBytes = 64ll * 1024 * 1024;
// A row longer than this (in characters of the file) is no record: the file is refused.
inline constexpr int kMaxImportLineChars = 1024 * 1024;

// Why a file whose encoding is not recognised (UTF-16 without a byte-order mark) is refused.
QString UnrecognisedEncodingText();

// The text of the bytes: UTF-16 after its byte-order mark, else UTF-8 (a leading
// byte-order mark dropped), else Windows-1252.
QString DecodeImportText(const QByteArray& bytes);
// Lines split at CR, LF or CRLF; empty lines are kept (row numbers count them), and a
// line break at the end adds no empty line.
QStringList SplitImportLines(const QString& text);
