#pragma once

#include <QString>
#include <QStringList>

#include "datastore/sql/connection.h"

// Runs the PostgreSQL client tools (pg_dump, pg_restore) for the maintenance library.
// The server, port, user and database go on the command line as one quoted connection
// text, so no value can become an option of its own; the password goes only into the
// tool's environment, never into an argument or a message.

// "host='...' port='...' user='...' dbname='...'" with quotes and backslashes escaped.
QString ServerConnectionText(const TServerLogin& login);

// The tool's full path, empty when it is not installed.
QString FindServerTool(const QString& name);

// Runs the tool with the arguments and the login's password in its environment and
// waits at most `timeoutSeconds` (then it is killed). True when it ended with code 0;
// otherwise `error` holds what the tool wrote to its error output (its last 8 KiB) or
// why it could not run.
bool RunServerTool(const QString& name, const QStringList& arguments, const TServerLogin& login, int timeoutSeconds,
                   QString* error);
