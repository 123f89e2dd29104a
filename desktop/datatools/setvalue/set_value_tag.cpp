/*
 * Loads from the database what the value dialog needs to know of a tag. ReadSetValueTag reads the
 * tag's row, then its name table's type where that matters, then the linked density tag.
 * ReadNameTableStates must come after it, because it relies on the NameTableId and the range found
 * there. Both catch database exceptions: the first passes on the message, the second just returns
 * a shorter list.
 */
#include "desktop/datatools/setvalue/set_value_tag.h"

#include <cmath>
#include <exception>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/calculated_tags.h"

namespace {

// A name table lists a few dozen states; a broken one cannot fill memory.
constexpr int kMaxNameTableStates = 1000;

TField* SetValueField(const TADOQuery& query, const char* name) {
    return query.FieldByName(QLatin1String(name));
}

void ReadTagRow(TADOQuery& query, TSetValueTag& tag) {
    query.SetSQL(QStringLiteral(
        "SELECT tags.TAGNAME, tags.TAGTYPE, tags.NAMETABLEID, tags.INPUTREFCNT, tags.MAXAGE, tags.MINRANGE, "
        "tags.MAXRANGE, tags.CALCSCRIPT, params.DISPUNIT, params.DISPFACTOR, params.DISPOFFSET, params.UNIT "
        "FROM tags, params WHERE params.parID=tags.parID AND tags.tagID=:tagID"));
    SetQueryParam(query.Parameters, QStringLiteral("tagID"), tag.TagId, false, 0);
    query.Open();
    // The join also yields no row when the tag's parameter is missing from params. Found then
    // stays false, which makes the tag read-only.
    if (query.Eof()) {
        return;
    }
    tag.Found = true;
    tag.TagName = SetValueField(query, "TAGNAME")->AsString();
    tag.TagType = SetValueField(query, "TAGTYPE")->AsInteger();
    tag.NameTableId = SetValueField(query, "NAMETABLEID")->AsInteger();
    tag.HasDependants = SetValueField(query, "INPUTREFCNT")->AsInteger() > 0;
    tag.MaxAge = SetValueField(query, "MAXAGE")->AsFloat();
    tag.Calculated = HasCalculationScript(QString::fromUtf8(SetValueField(query, "CALCSCRIPT")->AsBytes()));
    tag.DispFactor = SetValueField(query, "DISPFACTOR")->AsFloat();
    tag.DispOffset = SetValueField(query, "DISPOFFSET")->AsFloat();
    tag.UnitText = SetValueField(query, "DISPUNIT")->AsString();
    // StoredValue divides by the display factor, so 0 cannot be kept. The tag falls back to its
    // own units, with UNIT as the text.
    if (tag.DispFactor == 0) {
        tag.DispFactor = 1;
        tag.DispOffset = 0;
        tag.UnitText = SetValueField(query, "UNIT")->AsString();
    }
    // The database holds the range in the tag's own units. It is converted after the fallback
    // above, so that it matches the factor in use: with factor 1.8 and offset 32, a range of 0 to
    // 100 becomes 32 to 212.
    tag.MinRange = SetValueField(query, "MINRANGE")->AsFloat() * tag.DispFactor + tag.DispOffset;
    tag.MaxRange = SetValueField(query, "MAXRANGE")->AsFloat() * tag.DispFactor + tag.DispOffset;
}

void ReadDensityTag(TADOQuery& query, TSetValueTag& tag) {
    query.SetSQL(QStringLiteral("SELECT DENSITYTAGID FROM DensityTags WHERE PRODUCTTAGID=:tagID"));
    SetQueryParam(query.Parameters, QStringLiteral("tagID"), tag.TagId, false, 0);
    query.Open();
    tag.DensityTagId = query.Eof() ? 0 : query.Fields(0)->AsInteger();
    // A missing link and an id that is not positive both end as 0, the mark for a tag without a
    // density tag.
    if (tag.DensityTagId <= 0) {
        tag.DensityTagId = 0;
        return;
    }
    query.SetSQL(QStringLiteral("SELECT DAQTAG, CALCSCRIPT FROM Tags WHERE TAGID=:tagID"));
    SetQueryParam(query.Parameters, QStringLiteral("tagID"), tag.DensityTagId, false, 0);
    query.Open();
    bool collected = false;
    if (!query.Eof()) {
        collected = !SetValueField(query, "DAQTAG")->AsString().isEmpty();
        tag.DensityScript = QString::fromUtf8(SetValueField(query, "CALCSCRIPT")->AsBytes());
    }
    // Only a density that nothing else writes is typed in.
    tag.DensityByHand = !collected && !HasCalculationScript(tag.DensityScript);
}

}  // namespace

// Halves go up for negative numbers too: 2.5 gives 3 and -2.5 gives -2, where std::round would
// give -3. The result must fit an int, since the cast is undefined beyond that.
int RoundHalfUp(double value) {
    return static_cast<int>(std::floor(value + 0.5));
}

bool ReadSetValueTag(TVardelDatabase* database, int tagId, TSetValueTag& tag, QString* error) {
    tag.TagId = tagId;
    try {
        // One query object serves all the statements in turn, so the fields of a result must be
        // read before the next SetSQL.
        TADOQuery query(database);
        ReadTagRow(query, tag);
        // Type 5 shows states whatever its table's type is, so the lookup is skipped and
        // NameTableType stays 0.
        if (tag.NameTableId > 0 && tag.TagType != 5) {
            query.SetSQL(QStringLiteral("SELECT TABLETYPE FROM NAMETABLES WHERE NAMETABLEID=:tableID"));
            SetQueryParam(query.Parameters, QStringLiteral("tableID"), tag.NameTableId, false, 0);
            query.Open();
            tag.NameTableType = query.Eof() ? 0 : query.Fields(0)->AsInteger();
        }
        ReadDensityTag(query, tag);
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
    return true;
}

QList<TNameTableState> ReadNameTableStates(TVardelDatabase* database, const TSetValueTag& tag) {
    QList<TNameTableState> states;
    try {
        TADOQuery items(database);
        items.SetSQL(QStringLiteral("SELECT * FROM NAMETABLEITEMS WHERE NAMETABLEID=:tableID ORDER BY ITEMNAME"));
        SetQueryParam(items.Parameters, QStringLiteral("tableID"), tag.NameTableId, false, 0);
        items.Open();
        // A second query is needed because items stays open while the conversion modes are looked
        // up.
        TADOQuery mode(database);
        // The limit counts the states kept, not the rows read; items outside the range do not use
        // it up.
        for (; !items.Eof() && states.size() < kMaxNameTableStates; items.Next()) {
            const double from = SetValueField(items, "FROMVALUE")->AsFloat();
            const double to = SetValueField(items, "TOVALUE")->AsFloat();
            // Both ends must lie in the range, bounds included: for 0 to 10, an item from 8 to 10
            // stays and one from 8 to 12 is dropped.
            if (from < tag.MinRange || to > tag.MaxRange) {
                continue;
            }
            TNameTableState state;
            state.Name = SetValueField(items, "ITEMNAME")->AsString();
            state.Value = RoundHalfUp(from);
            state.CnvTableId = SetValueField(items, "CNVTABLEID")->AsInteger();
            state.Density = SetValueField(items, "DENSITYVALUE")->AsFloat();
            state.Temperature = SetValueField(items, "TEMPVALUE")->AsFloat();
            state.CorrFactor = SetValueField(items, "CORRVALUE")->AsFloat();
            // Without a table CnvMode stays 0, and the entry is then worked out from density,
            // temperature and correction factor.
            if (state.CnvTableId > 0) {
                mode.SetSQL(QStringLiteral("SELECT CNVMODE FROM CONVERSIONTABLES WHERE CNVTABLEID=:tableID"));
                SetQueryParam(mode.Parameters, QStringLiteral("tableID"), state.CnvTableId, false, 0);
                mode.Open();
                state.CnvMode = mode.Eof() ? 0 : mode.Fields(0)->AsInteger();
            }
            states << state;
        }
    } catch (const std::exception&) {
        // The list ends where the read failed.
    }
    return states;
}
