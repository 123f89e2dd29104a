#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TVardelDatabase;

// One index of a table as the database's catalogue describes it.
struct TTableIndexInfo {
    QString name;
    QStringList fields;  // upper-cased, in key order
    bool unique = false;
};

// The indexes of a table from the catalogue (SQLite's index list, PostgreSQL's
// pg_index); empty when the table does not exist. Throws EDatabaseError.
QList<TTableIndexInfo> ReadTableIndexes(TVardelDatabase* database, const QString& table);

// What the start-up's index check found.
enum class TIndexRepair {
    None,
    // The measurements key is missing or not on its columns (MeasurementsKeyColumns):
    // re-create all.
    All,
    // The tag key is not unique: re-create the configuration tables' indexes.
    ConfigurationOnly,
};

// Reads the catalogue of "measurements" and "tags". Errors count as nothing found
// wrong beyond what was read before them.
TIndexRepair CheckIndexes(TVardelDatabase* database);

// The questions asked before each repair.
QString IndexRepairQuestion(TIndexRepair repair);
