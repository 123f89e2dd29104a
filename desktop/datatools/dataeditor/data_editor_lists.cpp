/*
 * Keeps the two lists behind the data editor, the tags to edit and the reference tags, and moves
 * them between memory and the DATAEDITORTAGS table, where TAGMODE is 0 for a tag and 1 for a
 * reference. LoadStored reads the rows of one location and AddPicked appends a single tag; both
 * copy the tag's columns into a plain row, free the query and then build the tag through MakeTag.
 * Entries own their tags, and whether one is editable is settled when it is added. Store replaces
 * the location's rows with the current lists in one transaction.
 */
#include "desktop/datatools/dataeditor/data_editor_lists.h"

#include <QStringList>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/calculated_tags.h"
#include "desktop/mainwindow/rights/user_rights.h"

// A copy of the columns a tag is built from. It holds nothing of the query, so the query can be
// freed before the tag is loaded.
struct TDataEditorLists::TTagRowData {
    int TagId = 0;
    int LocationId = 0;
    QString Name;
    double LoLo = 0, Lo = 0, Hi = 0, HiHi = 0;
    int Decimals = 0;
    bool HasDependants = false;
    bool Calculated = false;
};

namespace {

// The columns both reads share; CALCSCRIPT only where the query has it.
void ReadDataEditorTagColumns(TADOQuery* query, int& tagLocationId, double& loLo, double& lo, double& hi,
                              double& hiHi, int& decimals, bool& hasDependants) {
    tagLocationId = query->FieldByName(QStringLiteral("LOCID"))->AsInteger();
    loLo = query->FieldByName(QStringLiteral("LOLOLIM"))->AsFloat();
    lo = query->FieldByName(QStringLiteral("LOLIM"))->AsFloat();
    hi = query->FieldByName(QStringLiteral("HILIM"))->AsFloat();
    hiHi = query->FieldByName(QStringLiteral("HIHILIM"))->AsFloat();
    decimals = query->FieldByName(QStringLiteral("DECIMALS"))->AsInteger();
    // Only whether there are dependants is kept, not how many.
    hasDependants = query->FieldByName(QStringLiteral("INPUTREFCNT"))->AsInteger() > 0;
}

// A tag counts as calculated by the content of its script, so a column that merely holds some text
// is not enough by itself. The bytes are decoded as UTF-8.
bool DataEditorScriptColumnIsCalculation(TADOQuery* query) {
    return HasCalculationScript(QString::fromUtf8(query->FieldByName(QStringLiteral("CALCSCRIPT"))->AsBytes()));
}

}  // namespace

// Only stores its arguments; the lists stay empty until LoadStored or AddPicked runs. The rights
// list is kept as a pointer, so it has to outlive this object, and it may be null.
TDataEditorLists::TDataEditorLists(TVardelDatabase* connection, int locationId, double periodStart,
                                   double periodEnd, bool fullRights,
                                   const QList<TLocationRight*>* locationRights)
    : connection_(connection),
      locationId_(locationId),
      periodStart_(periodStart),
      periodEnd_(periodEnd),
      fullRights_(fullRights),
      locationRights_(locationRights) {}

// Without full rights, only the supervisor right on the tag's own location allows editing. A
// missing rights list means no.
bool TDataEditorLists::MayEditLocation(int tagLocationId) const {
    if (fullRights_) {
        return true;
    }
    return locationRights_ && LocationRightOf(0, *locationRights_, tagLocationId) == kRightSupervisor;
}

// A tag of the editor's own location shows its bare name, any other is prefixed with its location:
// tag Level of location North becomes North\Level.
QString TDataEditorLists::EntryName(int tagLocationId, const QString& locationName, const QString& tagName) const {
    if (tagLocationId == locationId_) {
        return tagName;
    }
    return QStringLiteral("%1\\%2").arg(locationName, tagName);
}

// The constructor reports failure through Loaded and not through the pointer, so a tag that did
// not load is dropped here and callers need only test for null.
std::unique_ptr<TDataEditorTag> TDataEditorLists::MakeTag(const TTagRowData& row) {
    auto tag = std::make_unique<TDataEditorTag>(connection_, row.TagId, periodStart_, periodEnd_, row.LoLo, row.Lo,
                                                row.Hi, row.HiHi, row.Decimals, row.HasDependants);
    if (!tag->Loaded) {
        return nullptr;
    }
    return tag;
}

// Appends the stored entries to the lists in order of location and tag name. The first tag that
// fails to load ends the work: its name is left in FailedTag and the entries before it stay. An
// empty FailedTag means that no tag failed, not that the query succeeded.
void TDataEditorLists::LoadStored() {
    FailedTag.clear();
    // The stored rows are read first: loading a tag runs queries of its own.
    std::vector<std::pair<TTagRowData, int>> rows;
    TADOQuery* query = NewQuery(connection_, true);
    try {
        // The joins leave out stored rows whose tag or location no longer exists.
        query->SetSQL(
            QStringLiteral("SELECT TAGS.LOCID as LOCID, TAGS.TAGID as TAGID, TAGNAME, LOCNAME, LOLOLIM, LOLIM, "
                           "HILIM, HIHILIM, MINRANGE, MAXRANGE, DECIMALS, INPUTREFCNT, CALCSCRIPT, "
                           "DATAEDITORTAGS.TAGMODE as TAGMODE FROM DATAEDITORTAGS, TAGS, LOCATIONS WHERE "
                           "DATAEDITORID=%1 AND TAGS.TAGID=DATAEDITORTAGS.TAGID AND LOCATIONS.LOCID=TAGS.LOCID "
                           "ORDER BY LOCNAME, TAGNAME")
                .arg(locationId_));
        query->Open();
        for (; !query->Eof(); query->Next()) {
            TTagRowData row;
            row.TagId = query->FieldByName(QStringLiteral("TAGID"))->AsInteger();
            ReadDataEditorTagColumns(query, row.LocationId, row.LoLo, row.Lo, row.Hi, row.HiHi, row.Decimals,
                                     row.HasDependants);
            row.Name = EntryName(row.LocationId, query->FieldByName(QStringLiteral("LOCNAME"))->AsString(),
                                 query->FieldByName(QStringLiteral("TAGNAME"))->AsString());
            row.Calculated = DataEditorScriptColumnIsCalculation(query);
            // A text column holding "0" or "1" reads the same.
            const int mode = query->FieldByName(QStringLiteral("TAGMODE"))->AsString().trimmed().toInt();
            // Text that is not a number converts to 0, so such a row is treated as a tag to edit.
            rows.emplace_back(row, mode);
        }
    } catch (...) {
        // The lists keep what was read.
    }
    // Reached after success and failure alike, because the handler above does not rethrow.
    FreeQuery(connection_, query);

    for (const auto& [row, mode] : rows) {
        // As a reference a calculated tag is accepted, since references are only read from.
        if (mode == 0 && row.Calculated) {
            continue;  // a calculated tag is not edited by hand
        }
        std::unique_ptr<TDataEditorTag> tag = MakeTag(row);
        if (!tag) {
            FailedTag = row.Name;
            return;
        }
        // The entry takes over the tag. Only mode 0 can be editable; mode 1 goes to the
        // references.
        TDataEditorEntry entry{row.Name, std::move(tag), mode == 0 && MayEditLocation(row.LocationId)};
        (mode == 1 ? References : Tags).push_back(std::move(entry));
    }
}

// Adds one tag chosen by the user and returns whether it was added. On an id of 0, an unknown tag,
// a failed query, a calculated tag meant for editing or a tag that does not load, the lists stay
// unchanged.
bool TDataEditorLists::AddPicked(int tagId, bool reference, int pickerLocationId) {
    if (tagId == 0) {
        return false;
    }
    TTagRowData row;
    bool found = false;
    TADOQuery* query = NewQuery(connection_, true);
    try {
        query->SetSQL(QStringLiteral("SELECT TAGS.LOCID as LOCID, TAGCODE, TAGTYPE, TAGNAME, LOCNAME, LOLOLIM, "
                                     "LOLIM, HILIM, HIHILIM, DECIMALS, MINRANGE, MAXRANGE, INPUTREFCNT, CALCSCRIPT "
                                     "FROM TAGS, LOCATIONS WHERE LOCATIONS.LOCID=TAGS.LOCID AND TAGID=:tagid"));
        SetQueryParam(query->Parameters, QStringLiteral("tagid"), tagId, false, 0);
        query->Open();
        if (!query->Eof()) {
            found = true;
            row.TagId = tagId;
            ReadDataEditorTagColumns(query, row.LocationId, row.LoLo, row.Lo, row.Hi, row.HiHi, row.Decimals,
                                     row.HasDependants);
            const QString tagName = query->FieldByName(QStringLiteral("TAGNAME"))->AsString();
            row.Name = pickerLocationId == locationId_
                           ? tagName
                           : QStringLiteral("%1\\%2").arg(query->FieldByName(QStringLiteral("LOCNAME"))->AsString(),
                                                          tagName);
            row.Calculated = DataEditorScriptColumnIsCalculation(query);
        }
    } catch (...) {
        // The flag may already be set when reading a later column throws, so it is taken back to
        // keep a half-filled row from being used.
        found = false;
    }
    FreeQuery(connection_, query);
    if (!found || (!reference && row.Calculated)) {
        return false;
    }
    std::unique_ptr<TDataEditorTag> tag = MakeTag(row);
    if (!tag) {
        return false;
    }
    TDataEditorEntry entry{row.Name, std::move(tag), !reference && MayEditLocation(row.LocationId)};
    (reference ? References : Tags).push_back(std::move(entry));
    return true;
}

// Builds an SQL condition that leaves out the tags already in the list concerned. The leading 0
// keeps the brackets from being empty, which SQL does not accept: no entries give NOT IN(0), tags
// 5 and 9 give NOT IN(0,5,9). Each list is checked by itself, so a tag can be in both.
QString TDataEditorLists::PickerFilter(bool reference) const {
    QStringList ids{QStringLiteral("0")};
    for (const TDataEditorEntry& entry : reference ? References : Tags) {
        ids << QString::number(entry.Tag->TagId);
    }
    return QStringLiteral("TAGID NOT IN(%1)").arg(ids.join(QLatin1Char(',')));
}

// Returns false with the exception's text in error when a step fails; the rollback then brings
// back the rows stored before.
bool TDataEditorLists::Store(QString& error) {
    // Inserts one row. The mode is written into the statement, being just 0 or 1 from the loops
    // below, while the ids go in as parameters. The query is freed before the exception travels on
    // to the rollback.
    auto insert = [this](int tagId, int mode) {
        TADOQuery* query = NewQuery(connection_, false);
        try {
            query->SetSQL(QStringLiteral("INSERT INTO DATAEDITORTAGS (DATAEDITORID, TAGID, TAGMODE) "
                                         "VALUES(:locid, :tagid, %1)")
                              .arg(mode));
            SetQueryParam(query->Parameters, QStringLiteral("locid"), locationId_, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("tagid"), tagId, false, 0);
            query->ExecSQL();
        } catch (...) {
            FreeQuery(connection_, query);
            throw;
        }
        FreeQuery(connection_, query);
    };
    try {
        connection_->BeginTrans();
        TADOQuery* query = NewQuery(connection_, false);
        try {
            // Removes the rows of both modes at once, so it must run before the first insert.
            query->SetSQL(QStringLiteral("DELETE FROM DATAEDITORTAGS WHERE DATAEDITORID=:locid"));
            SetQueryParam(query->Parameters, QStringLiteral("locid"), locationId_, false, 0);
            query->ExecSQL();
        } catch (...) {
            FreeQuery(connection_, query);
            throw;
        }
        FreeQuery(connection_, query);
        for (const TDataEditorEntry& entry : References) {
            insert(entry.Tag->TagId, 1);
        }
        for (const TDataEditorEntry& entry : Tags) {
            insert(entry.Tag->TagId, 0);
        }
        // A failed commit is a failure too: the lists were not stored.
        connection_->CommitTrans();
    } catch (const std::exception& exception) {
        error = QString::fromUtf8(exception.what());
        // BeginTrans itself may have thrown, and then there is nothing to roll back.
        if (connection_->InTransaction()) {
            // A failing rollback is swallowed, so that error keeps the cause of the first failure.
            try {
                connection_->RollbackTrans();
            } catch (...) {
            }
        }
        return false;
    }
    return true;
}
