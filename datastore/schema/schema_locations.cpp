/*
 * Creates or upgrades the locations table and rebuilds its six indexes. CheckLocationsTable hands
 * CheckTable the column list, a finish callback that inserts the root row and then makes the
 * indexes, and the upgrade steps with their data conversions. The root row's LOCCODE comes from a
 * name shared by the whole process, which SetRootLocationProgram can replace, so that call has to
 * come before the check that inserts the row.
 */
#include "datastore/schema/schema_locations.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_table_check.h"

namespace {

const QString kLocations = QStringLiteral("locations");

// A function-local static is built on first use, so the name can be set without depending on the
// start-up order of other files. Empty means that no other program was named.
QString& RootLocationProgram() {
    static QString name;
    return name;
}

// The root location (id 2), coded with the running program's name.
void InsertRootLocation(TVardelDatabase* connection) {
    // Declared outside the try block so that FreeQuery after the catch is reached with it on both
    // the normal and the failing path.
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(connection, false);
        // Only LOCCODE is a parameter, the rest is fixed. The root has parent 0, and 16777215 is
        // 255*65536 + 255*256 + 255, which is white.
        query->SetSQL(
            QStringLiteral("INSERT INTO locations (LOCID, PARENTLOCID, DAQID, LOCCODE, LOCNAME, "
                           "DISPLAYRIGHT, MAPRIGHT, MAPBOTTOM, "
                           "MAPCOLOR) VALUES (2, 0, 0, :LOCCODE, 'Locations', 0, 800, 600, 16777215)"));
        // completeBaseName cuts off only the last suffix: a program file named plant.server.exe
        // gives plant.server, stored as PLANT.SERVER.
        const QString program = RootLocationProgram().isEmpty()
                                    ? QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
                                    : RootLocationProgram();
        const QString code = program.toUpper();
        SetQueryParam(query->Parameters, QStringLiteral("LOCCODE"), code, false, 0);
        query->ExecSQL();
    } catch (const std::exception&) {
        // Without the root row the location tree starts empty; the check goes on.
    }
    FreeQuery(connection, query);
}

}  // namespace

// Changes only the name kept in memory; a root row that is already stored keeps its code.
void SetRootLocationProgram(const QString& programName) { RootLocationProgram() = programName; }

// Only LocKey1 is unique, so a name, code or parent may occur in many rows. The upgrade steps
// below also make LocKey4, LocKey5 and LocKey6; their names and columns must stay the same in both
// places.
bool IndexLocationsTable(TVardelDatabase* connection, const QString& table) {
    return RecreateIndexes(connection, table,
                           {{QStringLiteral("LocKey1"), QStringLiteral("LOCID"), true},
                            {QStringLiteral("LocKey2"), QStringLiteral("PARENTLOCID"), false},
                            {QStringLiteral("LocKey3"), QStringLiteral("LOCNAME"), false},
                            {QStringLiteral("LocKey4"), QStringLiteral("LOCCODE"), false},
                            {QStringLiteral("LocKey5"), QStringLiteral("DAQID"), false},
                            {QStringLiteral("LocKey6"), QStringLiteral("DAQCODE"), false}});
}

bool CheckLocationsTable(TVardelDatabase* connection) {
    // LOCID is not listed because CheckTable gets it separately as the key column. A column added
    // later belongs both here, for new tables, and in an upgrade step, for existing ones.
    const std::vector<TColumnDef> columns{
        IntegerColumn(QStringLiteral("PARENTLOCID")),
        TextColumn(QStringLiteral("LOCNAME"), 64),
        TextColumn(QStringLiteral("LOCCODE"), 32),
        IntegerColumn(QStringLiteral("LOCTYPE")),
        TextColumn(QStringLiteral("LOCDESCRIPTION"), 254),
        BlobColumn(QStringLiteral("LOCREMARKS")),
        IntegerColumn(QStringLiteral("MAPCOLOR")),
        IntegerColumn(QStringLiteral("MAPX")),
        IntegerColumn(QStringLiteral("MAPY")),
        FloatColumn(QStringLiteral("MAPLEFT")),
        FloatColumn(QStringLiteral("MAPTOP")),
        FloatColumn(QStringLiteral("MAPRIGHT")),
        FloatColumn(QStringLiteral("MAPBOTTOM")),
        IntegerColumn(QStringLiteral("MAPMODE")),
        IntegerColumn(QStringLiteral("MAPTYPE")),
        BlobColumn(QStringLiteral("MAPFILE")),
        IntegerColumn(QStringLiteral("JPGX")),
        IntegerColumn(QStringLiteral("JPGY")),
        IntegerColumn(QStringLiteral("JPGWIDTH")),
        IntegerColumn(QStringLiteral("JPGHEIGHT")),
        BlobColumn(QStringLiteral("JPGFILE")),
        IntegerColumn(QStringLiteral("DAQID")),
        TextColumn(QStringLiteral("DAQCODE"), 32),
        IntegerColumn(QStringLiteral("REFRESHRATE")),
        IntegerColumn(QStringLiteral("DISPLAYRIGHT")),
    };
    // A failed root insert is swallowed, so the result depends on the indexes alone.
    const auto finish = [connection] {
        InsertRootLocation(connection);
        return IndexLocationsTable(connection, kLocations);
    };
    // Each step has a marker column, the columns to add and a follow-up, empty where no data needs
    // converting. A marker that is already present ends the chain, so the newest step stands
    // first. In the MAPCOLOR conversion, MAPX=JPGX stands before JPGX=0, which keeps the old
    // position even on a database that assigns from left to right: JPGX 120 ends as MAPX 120 and
    // JPGX 0.
    const std::vector<TUpgradeStep> steps{
        {QStringLiteral("MAPCOLOR"),
         {IntegerColumn(QStringLiteral("MAPCOLOR")), IntegerColumn(QStringLiteral("JPGWIDTH")),
          IntegerColumn(QStringLiteral("JPGHEIGHT"))},
         // The old picture position becomes the mark's position; the picture moves to the
         // map's origin and takes its size; the background turns white.
         ConversionFollowUp(connection,
                            QStringLiteral("UPDATE LOCATIONS SET MAPTYPE=0, MAPMODE=0, MAPX=JPGX, "
                                           "MAPY=JPGY, MAPLEFT=0, MAPTOP=0, JPGX=0, JPGY=0, "
                                           "JPGWIDTH=MAPRIGHT, JPGHEIGHT=MAPBOTTOM, MAPCOLOR=16777215"))},
        {QStringLiteral("DISPLAYRIGHT"),
         {IntegerColumn(QStringLiteral("DISPLAYRIGHT"))},
         ConversionFollowUp(connection,
                            QStringLiteral("UPDATE LOCATIONS SET DISPLAYRIGHT=15 WHERE JPGX>0 OR JPGY>0"))},
        {QStringLiteral("DAQCODE"),
         {TextColumn(QStringLiteral("DAQCODE"), 32)},
         [connection] {
             // The index is required: if it cannot be made, the step fails and the codes are not
             // copied.
             if (!CreateIndex(connection, kLocations, QStringLiteral("LocKey6"), QStringLiteral("DAQCODE"),
                              false))
                 return false;
             // Copies the code only for locations picked through TAGS. The result is ignored, so a
             // failing update, for instance because TAGS does not exist, does not fail the step.
             TryExecute(connection, QStringLiteral("UPDATE LOCATIONS SET DAQCODE=LOCCODE WHERE LOCID IN "
                                                   "(SELECT LOCID FROM TAGS WHERE DAQTAG<>'')"));
             return true;
         }},
        {QStringLiteral("REFRESHRATE"), {IntegerColumn(QStringLiteral("REFRESHRATE"))}, {}},
        {QStringLiteral("DAQID"),
         {IntegerColumn(QStringLiteral("DAQID"))},
         CreateIndexFollowUp(connection, kLocations, QStringLiteral("LocKey5"), QStringLiteral("DAQID"))},
        {QStringLiteral("JPGX"),
         {IntegerColumn(QStringLiteral("JPGX")), IntegerColumn(QStringLiteral("JPGY")),
          BlobColumn(QStringLiteral("JPGFILE"))},
         {}},
        {QStringLiteral("LOCCODE"),
         {TextColumn(QStringLiteral("LOCCODE"), 32)},
         CreateIndexFollowUp(connection, kLocations, QStringLiteral("LocKey4"), QStringLiteral("LOCCODE"))},
        {QStringLiteral("MAPTYPE"), {IntegerColumn(QStringLiteral("MAPTYPE"))}, {}},
        {QStringLiteral("MAPX"),
         {FloatColumn(QStringLiteral("MAPX")), FloatColumn(QStringLiteral("MAPY")),
          FloatColumn(QStringLiteral("MAPLEFT")), FloatColumn(QStringLiteral("MAPTOP")),
          FloatColumn(QStringLiteral("MAPRIGHT")), FloatColumn(QStringLiteral("MAPBOTTOM")),
          IntegerColumn(QStringLiteral("MAPMODE")), BlobColumn(QStringLiteral("MAPFILE"))},
         {}},
    };
    return CheckTable(connection, kLocations, {QStringLiteral("LOCID")}, columns, finish, steps);
}
