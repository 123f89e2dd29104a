#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Files the e-mail collector hands to other threads appear whole and never replace a
// file that is already there: two mails of the same station and second both stay.

// Writes the content to a temporary file in `folder`, flushes it to disk and links it
// under the first name that `nameFor(0)`, `nameFor(1)`, ... gives that is still free
// (at most 1000 tries). Returns the new file's path; empty on failure, with `error`.
QString WriteUnderFreeName(const QString& folder, const std::function<QString(int attempt)>& nameFor,
                           const QByteArray& content, QString* error);

// An import file "<stem><extension>", or "<stem>.001<extension>" ... when that exists:
// the suffix takes the place of the milliseconds the other writers put after the time.
QString WriteNewImportFile(const QString& folder, const QString& stem, const QString& extension,
                           const QByteArray& content, QString* error);

// A text from a mail (subject, attachment name, identifier) made fit to be one part of
// an import file name: no folder separators or forbidden characters, and short enough
// that the whole name stays within the file system's limit.
QString MailFileNamePart(const QString& text);
