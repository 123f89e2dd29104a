#pragma once

#include <QByteArray>
#include <QString>

#include "collector/core/new_folder_file.h"

// Files the e-mail collector hands to other threads appear whole and never replace a
// file that is already there (WriteUnderFreeName): two mails of the same station and
// second both stay.

// An import file "<stem><extension>", or "<stem>.001<extension>" ... when that exists:
// the suffix takes the place of the milliseconds the other writers put after the time.
QString WriteMailImportFile(const QString& folder, const QString& stem, const QString& extension,
                            const QByteArray& content, QString* error);

// A text from a mail (subject, attachment name, identifier) made fit to be one part of
// an import file name: no folder separators or forbidden characters, and short enough
// that the whole name stays within the file system's limit.
QString MailFileNamePart(const QString& text);
