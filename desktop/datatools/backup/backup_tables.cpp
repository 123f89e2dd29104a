/*
 * Holds the fixed knowledge about the tables that a table copy works with: two lists of names, the
 * column that dates a table's rows, and the condition that limits what an import reads. The lists
 * mix upper and lower case, so both lookups lower the name before comparing. An empty string from
 * a lookup means that the table has no such column or condition.
 */
#include "desktop/datatools/backup/backup_tables.h"

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QStringList& BackupOnlyTables() {
    static const QStringList tables = {
        QStringLiteral("params"),           QStringLiteral("accesslog"),
        QStringLiteral("activitylog"),      QStringLiteral("users"),
        QStringLiteral("locationusers"),    QStringLiteral("messengerpropertiesa"),
        QStringLiteral("messengerpropertiesb"), QStringLiteral("messengermessages"),
        QStringLiteral("messengerhistory"),
    };
    return tables;
}

// None of these names appears in BackupOnlyTables, so going through both lists meets each table
// once.
const QStringList& CommonCopyTables() {
    static const QStringList tables = {
        QStringLiteral("chartparams"),    QStringLiteral("chartqueries"),   QStringLiteral("charts"),
        QStringLiteral("chartseries"),    QStringLiteral("comments"),       QStringLiteral("conversiontableitems"),
        QStringLiteral("conversiontables"), QStringLiteral("DAQRecognizers"), QStringLiteral("DAQUnits"),
        QStringLiteral("DataEditorTags"), QStringLiteral("DensityTags"),    QStringLiteral("DigitalAssets"),
        QStringLiteral("displayunits"),   QStringLiteral("InputTags"),      QStringLiteral("locations"),
        QStringLiteral("measurements"),   QStringLiteral("nametableitems"), QStringLiteral("nametables"),
        QStringLiteral("originalvalues"), QStringLiteral("recentcomments"), QStringLiteral("recentvalues"),
        QStringLiteral("reporthosts"),    QStringLiteral("reportparams"),   QStringLiteral("reportqueries"),
        QStringLiteral("reports"),        QStringLiteral("SetpointTags"),   QStringLiteral("tagcomments"),
        QStringLiteral("tags"),
    };
    return tables;
}

// Matches on a part of the name, so one test serves several tables: "comments", "recentcomments"
// and "tagcomments" all give "timeofcomment". "recentvalues" matches none of the tests and gets an
// empty string. A new table whose name contains one of these words is picked up as well, so check
// that it has the column.
QString TimeColumnOfTable(const QString& table) {
    const QString name = table.toLower();
    if (name.contains(QLatin1String("measurements")) || name.contains(QLatin1String("originalvalues"))) {
        return QStringLiteral("timeofmeasurement");
    }
    if (name.contains(QLatin1String("comments"))) {
        return QStringLiteral("timeofcomment");
    }
    if (name.contains(QLatin1String("activitylog"))) {
        return QStringLiteral("timeofactivity");
    }
    if (name.contains(QLatin1String("accesslog"))) {
        return QStringLiteral("timeofaccess");
    }
    return QString();
}

// Here the whole name has to match, unlike in TimeColumnOfTable. Most conditions keep only the
// rows that another table refers to, for example just the name tables that some tag uses, so the
// import doesn't bring in unused entries. The subqueries name tables without a database, so the
// statement has to run where TAGS, REPORTS and LOCATIONS are those of the import's source.
QString ImportSourceFilter(const QString& table) {
    const QString name = table.toLower();
    // A table and its items share one condition, so no item is read without its parent table; the
    // conversion tables below work the same way.
    if (name == QLatin1String("nametables") || name == QLatin1String("nametableitems")) {
        return QStringLiteral("WHERE NAMETABLEID IN (SELECT DISTINCT NAMETABLEID FROM TAGS)");
    }
    if (name == QLatin1String("conversiontables") || name == QLatin1String("conversiontableitems")) {
        return QStringLiteral("WHERE CNVTABLEID IN (SELECT DISTINCT CNVTABLEID FROM TAGS)");
    }
    if (name == QLatin1String("reporthosts")) {
        return QStringLiteral("WHERE HOSTID IN (SELECT DISTINCT HOSTID FROM REPORTS)");
    }
    if (name == QLatin1String("daqunits")) {
        return QStringLiteral("WHERE DAQID IN (SELECT DISTINCT DAQID FROM LOCATIONS)");
    }
    if (name == QLatin1String("displayunits")) {
        return QStringLiteral("WHERE PARID IN (SELECT DISTINCT PARID FROM TAGS)");
    }
    // Locations numbered below the constant are left out; the one with exactly that number is
    // still read.
    if (name == QLatin1String("locations")) {
        return QStringLiteral("WHERE LOCID>=") + QString::number(kFirstImportedLocationId);
    }
    // Tables without a condition, such as "tags" or "measurements", are read whole as far as this
    // function is concerned.
    return QString();
}
