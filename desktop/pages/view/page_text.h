#pragma once

#include <QByteArray>
#include <QString>

// Pieces shared by the generated pages.

// A text for HTML: & < > " become entities, so that a name or unit (tag names come
// from the loggers) cannot add markup.
QString HtmlText(const QString& text);

// The file URL of a style sheet in the webdata folder beside the program.
QString StyleSheetUrl(const QString& fileName);

// The start every generated page has: the document type, the head with the title and
// the link to the style sheet of the webdata folder (the head is left open, as the
// pages have always been written).
QString PageStart(const QString& title, const QString& styleSheet);

// The bytes of a page file: UTF-8 with a byte-order mark, which tells the browser the
// encoding of a page that has no declaration of its own.
QByteArray PageFileBytes(const QString& page);

// A date-time as "dd-mmm-yyyy hh:nn:ss" (English month abbreviations).
QString FormatTimestamp(double value);
