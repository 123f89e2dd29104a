#pragma once

// Rows in every table of the schema with the values a copy gets wrong most easily
// (NULL, empty and blank-padded texts, blobs, date-times to the millisecond, floats
// that need every bit), and a dump of a database to compare two of them.

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

class TVardelDatabase;

namespace qorv::testing {

// Two or three rows in each table of the checked schema (a row that a table refuses
// is left out).
void FillEveryTable(TVardelDatabase* db);
// Each table's rows, one text per row with the columns in name order, sorted.
QMap<QString, QStringList> DumpEveryTable(TVardelDatabase* db);
// The rows of one table.
QStringList DumpTable(TVardelDatabase* db, const QString& table);
// A backup file opened for reading (the test fails when it does not open).
std::unique_ptr<TVardelDatabase> OpenBackupFile(const QString& file);

}  // namespace qorv::testing
