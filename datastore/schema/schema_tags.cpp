/*
 * Defines the tags table: its full column list, its nine indexes and the chain that upgrades older
 * tables. CheckTagsTable passes all three to CheckTable, which uses the column list and
 * IndexTagsTable for a missing table and the steps for an existing one. Some steps also convert
 * data, deriving new columns from older ones; those conversions ignore their errors, so a failed
 * one does not undo the upgrade. A schema change therefore has to be made both in the column list
 * and in the steps.
 */
#include "datastore/schema/schema_tags.h"

#include <QList>
#include <QPair>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_table_check.h"

namespace {

// The conversion statements spell the name TAGS; SQLite and PostgreSQL match unquoted names
// without regard to case, so both spellings reach the same table.
const QString kTags = QStringLiteral("tags");

// All four limit alarms: low-low 0x08, low 0x10, high 0x20, high-high 0x40.
constexpr int kLimitAlarmFlags = 120;

// Tags with a hysteresis get the four limit alarms, tags with a time limit the time
// alarm; one attempt that stops at the first failing statement.
void ConvertAlarmFlags(TVardelDatabase* connection) {
    // The order matters: the first two statements overwrite ALARMFLAGS and the third adds to what
    // they set. HYS 0.5 with TIMELIM 10 gives 120 and then 121, HYS 0 with TIMELIM 10 gives 0 and
    // then 1. On a table without TIMELIM, whose step comes later in the chain, the last statement
    // fails and the flags keep the value taken from HYS.
    TryExecute(connection, QStringLiteral("UPDATE TAGS SET ALARMFLAGS=0 WHERE HYS<=0")) &&
        TryExecute(connection,
                   QStringLiteral("UPDATE TAGS SET ALARMFLAGS=%1 WHERE HYS>0").arg(kLimitAlarmFlags)) &&
        TryExecute(connection, QStringLiteral("UPDATE TAGS SET ALARMFLAGS=(ALARMFLAGS+1) WHERE TIMELIM>0"));
}

// Gives every tag the display rights its DISPLAYMODE meant. Rows are read completely
// before the first is written, so each row is converted exactly once. A table that is
// older than DISPLAYMODE (its step runs later in the chain) hid nothing: its tags get
// every right rather than none.
void ConvertDisplayRights(TVardelDatabase* connection) {
    QList<QPair<int, int>> modes;  // TAGID, DISPLAYMODE
    // Declared outside the try so that the FreeQuery call below is reached with it on both the
    // normal and the failing path.
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(connection, true);
        query->SetSQL(QStringLiteral("SELECT * FROM tags"));
        query->Open();
        TField* tagId = query->FieldByName(QStringLiteral("TAGID"));
        // DISPLAYMODE is looked up with FindField because it may be missing, which gives a null
        // field. The mode then reads as 0, and DisplayRightOfDisplayMode turns 0 into the full
        // 0xFFF.
        TField* displayMode = query->FindField(QStringLiteral("DISPLAYMODE"));
        for (; !query->Eof(); query->Next())
            modes.append({tagId->AsInteger(), displayMode ? displayMode->AsInteger() : 0});
    } catch (const std::exception&) {
        modes.clear();  // a failure while reading ends the conversion
    }
    FreeQuery(connection, query);
    // Each tag is written by its own statement, and a failed one does not stop the rest. After a
    // read failure the list is empty and nothing is written.
    for (const auto& [tagId, mode] : modes) {
        TryExecute(connection, QStringLiteral("UPDATE TAGS SET DISPLAYRIGHT=%1 WHERE TAGID=%2")
                                   .arg(DisplayRightOfDisplayMode(mode))
                                   .arg(tagId));
    }
}

// Spares repeating the length for a run of text columns; the result keeps the order of the names,
// which is the order they are added in.
std::vector<TColumnDef> TextColumns(const QStringList& names, int length) {
    std::vector<TColumnDef> columns;
    for (const QString& name : names)
        columns.push_back(TextColumn(name, length));
    return columns;
}

}  // namespace

// The right is twelve bits in three groups of four, and each of the three low bits of the mode
// clears one group. Mode 0 keeps all of them (0xFFF, 4095), mode 5 clears the lowest and highest
// group and leaves 0x0F0 (240), and mode 7 leaves 0. Higher bits of the mode have no effect.
int DisplayRightOfDisplayMode(int displayMode) {
    int right = 0xFFF;
    if (displayMode & 0x1)
        right &= ~0x00F;
    if (displayMode & 0x2)
        right &= ~0x0F0;
    if (displayMode & 0x4)
        right &= ~0xF00;
    return right;
}

bool IndexTagsTable(TVardelDatabase* connection, const QString& table) {
    // TagKey1 comes first and is the only unique one: duplicate TAGID values make it fail, and the
    // other eight are then not touched. TagKey5 to TagKey9 are also created one by one in the
    // upgrade steps of CheckTagsTable, so a changed name or column must be changed in both places.
    return RecreateIndexes(connection, table,
                           {{QStringLiteral("TagKey1"), QStringLiteral("TAGID"), true},
                            {QStringLiteral("TagKey2"), QStringLiteral("LOCID"), false},
                            {QStringLiteral("TagKey3"), QStringLiteral("PARID"), false},
                            {QStringLiteral("TagKey4"), QStringLiteral("TAGNAME"), false},
                            {QStringLiteral("TagKey5"), QStringLiteral("TAGCODE"), false},
                            {QStringLiteral("TagKey6"), QStringLiteral("MODIFICATIONFLAGS"), false},
                            {QStringLiteral("TagKey7"), QStringLiteral("DAQTAG"), false},
                            {QStringLiteral("TagKey8"), QStringLiteral("CNVTABLEID"), false},
                            {QStringLiteral("TagKey9"), QStringLiteral("ALARMFLAGS"), false}});
}

bool CheckTagsTable(TVardelDatabase* connection) {
    // The columns of a new table in their order; TAGID is absent because it is the key the table
    // is created with. Every column added by a step below must be listed here too, since a new
    // table runs no steps. HYSCMD matters most: as the newest marker, its presence tells the next
    // check that the table is current.
    const std::vector<TColumnDef> columns{
        IntegerColumn(QStringLiteral("LOCID")),
        IntegerColumn(QStringLiteral("ORDERNR")),
        TextColumn(QStringLiteral("TAGNAME"), 32),
        TextColumn(QStringLiteral("TAGCODE"), 32),
        IntegerColumn(QStringLiteral("PARID")),
        IntegerColumn(QStringLiteral("MODIFICATIONFLAGS")),
        DateTimeColumn(QStringLiteral("MODIFICATIONTIME")),
        IntegerColumn(QStringLiteral("TAGTYPE")),
        IntegerColumn(QStringLiteral("NAMETABLEID")),
        IntegerColumn(QStringLiteral("DECIMALS")),
        FloatColumn(QStringLiteral("TARGET")),
        FloatColumn(QStringLiteral("MINRANGE")),
        FloatColumn(QStringLiteral("LOLOLIM")),
        FloatColumn(QStringLiteral("LOLIM")),
        FloatColumn(QStringLiteral("HILIM")),
        FloatColumn(QStringLiteral("HIHILIM")),
        FloatColumn(QStringLiteral("MAXRANGE")),
        FloatColumn(QStringLiteral("ALARMFLAGS")),
        FloatColumn(QStringLiteral("HYS")),
        FloatColumn(QStringLiteral("ALARMWINDOW")),
        FloatColumn(QStringLiteral("TIMELIM")),
        IntegerColumn(QStringLiteral("LOLOALARM")),
        IntegerColumn(QStringLiteral("LOALARM")),
        IntegerColumn(QStringLiteral("HIALARM")),
        IntegerColumn(QStringLiteral("HIHIALARM")),
        IntegerColumn(QStringLiteral("TIMEALARM")),
        IntegerColumn(QStringLiteral("LOGFLAGS")),
        FloatColumn(QStringLiteral("MAXAGE")),
        TextColumn(QStringLiteral("DAQTAG"), 254),
        IntegerColumn(QStringLiteral("CNVTABLEID")),
        IntegerColumn(QStringLiteral("FACTORMODE")),
        FloatColumn(QStringLiteral("FACTOR")),
        FloatColumn(QStringLiteral("OFFSET")),
        TextColumn(QStringLiteral("TARGETCMD"), 254),
        TextColumn(QStringLiteral("MINRANGECMD"), 254),
        TextColumn(QStringLiteral("LOLOLIMCMD"), 254),
        TextColumn(QStringLiteral("LOLIMCMD"), 254),
        TextColumn(QStringLiteral("HILIMCMD"), 254),
        TextColumn(QStringLiteral("HIHILIMCMD"), 254),
        TextColumn(QStringLiteral("MAXRANGECMD"), 254),
        TextColumn(QStringLiteral("HYSCMD"), 254),
        IntegerColumn(QStringLiteral("INPUTREFCNT")),
        FloatColumn(QStringLiteral("CALCWINDOW")),
        FloatColumn(QStringLiteral("CALCWINDOWSHIFT")),
        IntegerColumn(QStringLiteral("CALCMODE")),
        FloatColumn(QStringLiteral("MEDIANSPAN")),
        BlobColumn(QStringLiteral("CALCSCRIPT")),
        IntegerColumn(QStringLiteral("CALCDISABLED")),
        IntegerColumn(QStringLiteral("DISPLAYMODE")),
        IntegerColumn(QStringLiteral("DISPLAYRIGHT")),
        FloatColumn(QStringLiteral("MAPX")),
        FloatColumn(QStringLiteral("MAPY")),
        IntegerColumn(QStringLiteral("JPGX")),
        IntegerColumn(QStringLiteral("JPGY")),
        TextColumn(QStringLiteral("TAGDESCRIPTION"), 254),
        BlobColumn(QStringLiteral("TAGREMARKS")),
    };
    // Ten columns that one step adds together: these two and the eight text columns appended
    // below. HYSCMD is not among them, because it has a step of its own at the head of the chain.
    std::vector<TColumnDef> modificationColumns{IntegerColumn(QStringLiteral("MODIFICATIONFLAGS")),
                                                DateTimeColumn(QStringLiteral("MODIFICATIONTIME"))};
    for (const TColumnDef& column :
         TextColumns({QStringLiteral("DAQTAG"), QStringLiteral("TARGETCMD"), QStringLiteral("MINRANGECMD"),
                      QStringLiteral("LOLOLIMCMD"), QStringLiteral("LOLIMCMD"), QStringLiteral("HILIMCMD"),
                      QStringLiteral("HIHILIMCMD"), QStringLiteral("MAXRANGECMD")},
                     254))
        modificationColumns.push_back(column);

    // Newest first, and the walk ends at the first marker found. A table that has ORDERNR but
    // nothing newer gets HYSCMD, ALARMFLAGS, CALCWINDOWSHIFT, MAXAGE and LOGFLAGS, then stops. A
    // new step belongs at the front: placed further down, it would not be reached on a table that
    // already has HYSCMD.
    const std::vector<TUpgradeStep> steps{
        {QStringLiteral("HYSCMD"), {TextColumn(QStringLiteral("HYSCMD"), 254)}, {}},
        {QStringLiteral("ALARMFLAGS"),
         {IntegerColumn(QStringLiteral("ALARMFLAGS"))},
         [connection] {
             // The result is not looked at, so a failure to make this index does not by itself
             // fail the step, unlike the indexes of the CNVTABLEID, MODIFICATIONFLAGS and TAGCODE
             // steps.
             RecreateIndex(connection, kTags, QStringLiteral("TagKey9"), QStringLiteral("ALARMFLAGS"), false);
             ConvertAlarmFlags(connection);
             return true;
         }},
        {QStringLiteral("CALCWINDOWSHIFT"), {FloatColumn(QStringLiteral("CALCWINDOWSHIFT"))}, {}},
        {QStringLiteral("MAXAGE"), {FloatColumn(QStringLiteral("MAXAGE"))}, {}},
        {QStringLiteral("LOGFLAGS"), {IntegerColumn(QStringLiteral("LOGFLAGS"))}, {}},
        {QStringLiteral("ORDERNR"), {IntegerColumn(QStringLiteral("ORDERNR"))}, {}},
        {QStringLiteral("MEDIANSPAN"),
         {FloatColumn(QStringLiteral("MEDIANSPAN"))},
         ConversionFollowUp(connection, QStringLiteral("UPDATE TAGS SET MEDIANSPAN=100"))},
        {QStringLiteral("DISPLAYRIGHT"),
         {IntegerColumn(QStringLiteral("DISPLAYRIGHT"))},
         [connection] {
             // The column exists by now, since RunUpgradeSteps adds a step's columns before its
             // follow-up. The conversion reports nothing back, and the step counts as done either
             // way.
             ConvertDisplayRights(connection);
             return true;
         }},
        {QStringLiteral("CALCDISABLED"), {IntegerColumn(QStringLiteral("CALCDISABLED"))}, {}},
        {QStringLiteral("CALCMODE"), {IntegerColumn(QStringLiteral("CALCMODE"))}, {}},
        {QStringLiteral("NAMETABLEID"), {IntegerColumn(QStringLiteral("NAMETABLEID"))}, {}},
        {QStringLiteral("INPUTREFCNT"),
         {IntegerColumn(QStringLiteral("INPUTREFCNT")), FloatColumn(QStringLiteral("CALCWINDOW")),
          BlobColumn(QStringLiteral("CALCSCRIPT"))},
         {}},
        {QStringLiteral("ALARMWINDOW"), {FloatColumn(QStringLiteral("ALARMWINDOW"))}, {}},
        {QStringLiteral("FACTORMODE"), {IntegerColumn(QStringLiteral("FACTORMODE"))}, {}},
        {QStringLiteral("CNVTABLEID"),
         {IntegerColumn(QStringLiteral("CNVTABLEID")), FloatColumn(QStringLiteral("FACTOR")),
          FloatColumn(QStringLiteral("OFFSET"))},
         CreateIndexFollowUp(connection, kTags, QStringLiteral("TagKey8"), QStringLiteral("CNVTABLEID"))},
        {QStringLiteral("MODIFICATIONFLAGS"), modificationColumns,
         [connection] {
             // Both indexes are required, and TagKey7 is tried only after TagKey6 succeeded. A
             // false here rolls back the whole chain, including the steps already applied in this
             // run.
             if (!CreateIndex(connection, kTags, QStringLiteral("TagKey6"),
                              QStringLiteral("MODIFICATIONFLAGS"), false) ||
                 !CreateIndex(connection, kTags, QStringLiteral("TagKey7"), QStringLiteral("DAQTAG"), false))
                 return false;
             // Existing tags start with their code as DAQTAG; 32 characters fit the 254 of the new
             // column. TAGCODE has an older step that runs later, so on a table still without it
             // this statement fails, the failure is ignored and DAQTAG stays empty.
             TryExecute(connection, QStringLiteral("UPDATE TAGS SET DAQTAG=TAGCODE"));
             return true;
         }},
        {QStringLiteral("DISPLAYMODE"), {IntegerColumn(QStringLiteral("DISPLAYMODE"))}, {}},
        {QStringLiteral("JPGX"),
         {IntegerColumn(QStringLiteral("JPGX")), IntegerColumn(QStringLiteral("JPGY"))},
         {}},
        {QStringLiteral("TAGCODE"),
         {TextColumn(QStringLiteral("TAGCODE"), 32)},
         CreateIndexFollowUp(connection, kTags, QStringLiteral("TagKey5"), QStringLiteral("TAGCODE"))},
        {QStringLiteral("LOLOALARM"),
         {IntegerColumn(QStringLiteral("LOLOALARM")), IntegerColumn(QStringLiteral("LOALARM")),
          IntegerColumn(QStringLiteral("HIALARM")), IntegerColumn(QStringLiteral("HIHIALARM")),
          FloatColumn(QStringLiteral("TIMELIM")), IntegerColumn(QStringLiteral("TIMEALARM"))},
         {}},
        {QStringLiteral("MAPX"),
         {FloatColumn(QStringLiteral("MAPX")), FloatColumn(QStringLiteral("MAPY"))},
         {}},
    };
    // The key has no length and so becomes INTEGER. IndexTagsTable runs only for a newly created
    // table; an upgraded one gets its newer indexes from the steps.
    return CheckTable(
        connection, kTags, {QStringLiteral("TAGID")}, columns,
        [connection] { return IndexTagsTable(connection, kTags); }, steps);
}
