#pragma once

#include <QString>

// The web server's log file. Request threads and the main thread all append through
// here, under one lock, so lines from different writers never interleave.
void AppendToLogFile(const QString& path, const QString& text);
// "\n<time>, <text>\n", the form of the start-up and refusal lines.
void AppendTimedLogLine(const QString& path, const QString& text);

// A failure whose details (database or stylesheet messages, table names, SQL) are for
// the administrator only: they go to the web server's log file with `text`, and `text`
// alone is returned for the reply.
QString LoggedFailure(const QString& text, const QString& detail);
