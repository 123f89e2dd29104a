/*
 * Sets up the tables of acquisition units and of recognizers. Each Check function passes the key
 * column, the other columns and an Index function to CheckTable; the Index functions replace the
 * indexes of whatever table name they are given. Only the units have upgrade steps.
 */
#include "datastore/schema/schema_daq_units.h"

#include "datastore/schema/schema_table_check.h"

namespace {

const QString kDAQUnits = QStringLiteral("DAQUnits");
const QString kDAQRecognizers = QStringLiteral("DAQRecognizers");

}  // namespace

bool IndexDAQUnitsTable(TVardelDatabase* connection, const QString& table) {
    // Only DAQID is unique, so units may share a name, for example on two stations. The index on
    // SCHEDULETIME lets units be found by time without reading the whole table.
    return RecreateIndexes(connection, table,
                           {{QStringLiteral("DAQKey1"), QStringLiteral("DAQID"), true},
                            {QStringLiteral("DAQKey2"), QStringLiteral("DAQNAME"), false},
                            {QStringLiteral("DAQKey3"), QStringLiteral("SCHEDULETIME"), false}});
}

bool CheckDAQUnitsTable(TVardelDatabase* connection) {
    const std::vector<TColumnDef> columns{
        TextColumn(QStringLiteral("STATIONNAME"), 64),   TextColumn(QStringLiteral("DAQNAME"), 64),
        TextColumn(QStringLiteral("DRIVERNAME"), 64),    IntegerColumn(QStringLiteral("SRCCNT")),
        IntegerColumn(QStringLiteral("INTERVALTYPE")),   IntegerColumn(QStringLiteral("INTERVALCNT")),
        IntegerColumn(QStringLiteral("RETRIES")),        DateTimeColumn(QStringLiteral("SCHEDULETIME")),
        IntegerColumn(QStringLiteral("CMDFLAGS")),       IntegerColumn(QStringLiteral("DAQERROR")),
        IntegerColumn(QStringLiteral("CMDERROR")),       IntegerColumn(QStringLiteral("ADDNEWTAGS")),
        IntegerColumn(QStringLiteral("CONNECTIONTYPE")), BlobColumn(QStringLiteral("CONNECTIONPROPERTIES")),
        BlobColumn(QStringLiteral("DRIVERPROPERTIES")),
    };
    // Each column here repeats its entry in the list above with the same kind and length, so a new
    // column belongs in both. The CMDFLAGS step also brings CMDERROR. A column added to an
    // existing table goes to its end: STATIONNAME comes right after the key in a new table but
    // last in an upgraded one, so columns must be read by name and not by position.
    const std::vector<TUpgradeStep> steps{
        {QStringLiteral("SRCCNT"), {IntegerColumn(QStringLiteral("SRCCNT"))}, {}},
        {QStringLiteral("CMDFLAGS"),
         {IntegerColumn(QStringLiteral("CMDFLAGS")), IntegerColumn(QStringLiteral("CMDERROR"))},
         {}},
        {QStringLiteral("ADDNEWTAGS"), {IntegerColumn(QStringLiteral("ADDNEWTAGS"))}, {}},
        {QStringLiteral("STATIONNAME"), {TextColumn(QStringLiteral("STATIONNAME"), 64)}, {}},
    };
    return CheckTable(
        connection, kDAQUnits, {QStringLiteral("DAQID")}, columns,
        [connection] { return IndexDAQUnitsTable(connection, kDAQUnits); }, steps);
}

bool IndexDAQRecognizersTable(TVardelDatabase* connection, const QString& table) {
    // The only index of this table; looking up a recognizer by station, port or name has no index
    // to use.
    return RecreateIndexes(connection, table,
                           {{QStringLiteral("DAQRCGNZRKey1"), QStringLiteral("RECOGNIZERID"), true}});
}

bool CheckDAQRecognizersTable(TVardelDatabase* connection) {
    const std::vector<TColumnDef> columns{
        IntegerColumn(QStringLiteral("TCPPORT")),         TextColumn(QStringLiteral("STATIONNAME"), 64),
        TextColumn(QStringLiteral("RECOGNIZERNAME"), 64), TextColumn(QStringLiteral("DRIVERNAME"), 64),
        IntegerColumn(QStringLiteral("ORDERNR")),         BlobColumn(QStringLiteral("RECOGNITIONPROPERTIES")),
    };
    // The empty step list means that a column added above later would not reach existing tables
    // without a step of its own.
    return CheckTable(connection, kDAQRecognizers, {QStringLiteral("RECOGNIZERID")}, columns,
                      [connection] { return IndexDAQRecognizersTable(connection, kDAQRecognizers); }, {});
}
