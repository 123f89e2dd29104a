/*
 * Turns a row of the tags and params join into a TAG ready for display. The query text and the
 * loader belong together: each column the loader asks for by name is in the SELECT list. Scaling
 * is settled first, because the limits are converted with it while they are read.
 */
#include "desktop/mainwindow/tags/tag_record.h"

#include <cmath>

#include "datastore/common/utilities.h"
#include "datastore/sql/query.h"

QString TagTypeName(int tagType) {
    // Types count from 1, the array from 0: type 1 reads names[0], Level, and type 8 reads
    // names[7], Longitude. The range check keeps 0 and 9 from reading outside the array.
    static const char* const names[] = {"Level", "Quantity", "Counter", "Pulse", "State/step", "Angle", "Latitude",
                                        "Longitude"};
    return tagType >= 1 && tagType <= 8 ? QLatin1String(names[tagType - 1]) : QStringLiteral("Sample");
}

// The flag also decides which parameter the caller has to bind, :locId or :tagId.
QString TagQuerySql(bool byLocation) {
    // Named columns: both tables have a PARID and more of the same names.
    return QStringLiteral(
               "SELECT tags.TAGID, tags.NAMETABLEID, tags.TAGTYPE, tags.TAGCODE, tags.TAGNAME, params.DISPUNIT, "
               "params.DISPFACTOR, params.DISPOFFSET, params.UNIT, tags.TIMELIM, tags.TARGET, tags.MINRANGE, "
               "tags.MAXRANGE, tags.LOLOLIM, tags.LOLIM, tags.HILIM, tags.HIHILIM, tags.DECIMALS, tags.DISPLAYRIGHT, "
               "tags.JPGX, tags.JPGY, tags.DAQTAG, tags.CALCSCRIPT, tags.TAGDESCRIPTION, tags.PARID AS PARMID "
               "FROM tags, params WHERE params.PARID=tags.PARID AND ") +
           (byLocation ? QStringLiteral("tags.LOCID=:locId") : QStringLiteral("tags.TAGID=:tagId")) +
           QStringLiteral(" ORDER BY tags.ORDERNR, tags.TAGNAME");
}

void TAG::LoadFromDataSet(const TADOQuery& query, bool operatorRight) {
    const auto number = [&](const char* name) { return query.FieldByName(QLatin1String(name))->AsFloat(); };
    const auto text = [&](const char* name) { return query.FieldByName(QLatin1String(name))->AsString(); };
    TagID = query.FieldByName(QStringLiteral("TAGID"))->AsInteger();
    nameTableID = query.FieldByName(QStringLiteral("NAMETABLEID"))->AsInteger();
    TagType = query.FieldByName(QStringLiteral("TAGTYPE"))->AsInteger();
    TagCode = text("TAGCODE");
    TagName = text("TAGNAME");
    DispUnit = text("DISPUNIT");
    DispFactor = number("DISPFACTOR");
    DispOffset = number("DISPOFFSET");
    // A factor of 0 would turn every stored value into the bare offset, so the tag is shown
    // unscaled in the parameter's stored unit. This must stay above the ToDisplay calls, which use
    // both fields.
    if (DispFactor == 0) {
        DispFactor = 1;
        DispOffset = 0;
        DispUnit = text("UNIT");
    }
    TimeLim = number("TIMELIM");
    // With factor 0.1 and offset 5, a stored 200 becomes 25. TimeLim above is a time span and is
    // not scaled.
    Target = ToDisplay(number("TARGET"));
    MinRange = ToDisplay(number("MINRANGE"));
    MaxRange = ToDisplay(number("MAXRANGE"));
    LoLoLim = ToDisplay(number("LOLOLIM"));
    LoLim = ToDisplay(number("LOLIM"));
    HiLim = ToDisplay(number("HILIM"));
    HiHiLim = ToDisplay(number("HIHILIM"));
    Decimals = DecimalsForValue(query.FieldByName(QStringLiteral("DECIMALS"))->AsInteger(), DispFactor);
    // The grid shifts this mask right to combine its groups of bits; a negative number would drag
    // its sign bits along.
    DISPLAYRIGHT = std::abs(query.FieldByName(QStringLiteral("DISPLAYRIGHT"))->AsInteger());
    JPGX = number("JPGX");
    JPGY = number("JPGY");
    TagDescription = text("TAGDESCRIPTION");
    manualEntry = operatorRight && text("DAQTAG").isEmpty() &&
                  query.FieldByName(QStringLiteral("CALCSCRIPT"))->AsBytes().isEmpty();
}
