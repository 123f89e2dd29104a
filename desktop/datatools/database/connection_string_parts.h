#pragma once

#include <QString>

// What the connection editor edits: an SQLite file, or a PostgreSQL server and
// database. The login stays in the dialog's own fields.
struct TConnectionParts {
    bool Server = false;  // PostgreSQL
    QString File;
    QString Host = QStringLiteral("localhost");
    int Port = 5432;
    QString Database;
};

// The parts of a string of either provider; any other string gives the defaults.
TConnectionParts ConnectionPartsOf(const QString& connectionString);
// The connection string, or empty while a part is missing or holds a ";" (which would
// end its clause and start another).
QString ConnectionStringOf(const TConnectionParts& parts);
