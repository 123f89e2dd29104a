#pragma once

#include <QString>

// A report whose content type is empty or unknown to the content-type map is written
// without a file extension, and the browser shows such a file as plain text. A frame's
// file that holds a page (markup whose root is "html") is named ".html" so that the page
// is rendered; other content stays text (a report without a stylesheet shows its XML).
// Returns the file's name afterwards: unchanged when it has an extension, holds no page,
// or cannot be renamed.
QString NameReportFrameFile(const QString& fileName);
