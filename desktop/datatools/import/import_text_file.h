#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reading the data file an import starts from. The whole file is read as UTF-8; a file
// that is not valid UTF-8 is taken as Windows-1252, so a "°" arrives either way.

// Files above this size are refused: the lines are held in memory while the wizard runs.
inline constexpr qint64 kMaxImportFileBytes = 64ll * 1024 * 1024;

// The text of the bytes: UTF-8 (a leading byte-order mark dropped), else Windows-1252.
QString DecodeImportText(const QByteArray& bytes);
// Lines split at CR, LF or CRLF; empty lines are kept (row numbers count them), and a
// line break at the end adds no empty line.
QStringList SplitImportLines(const QString& text);
// False with the reason in `error` when the file cannot be read or is too large.
bool ReadImportFile(const QString& path, QStringList& lines, QString& error,
                    qint64 maxBytes = kMaxImportFileBytes);
