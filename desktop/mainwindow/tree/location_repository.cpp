/*
 * Reads and writes the locations table and the rows that hang on a location: charts, reports,
 * assets, tags with their links, comments and user rights. Ids and Execute run SQL put together
 * from numbers and fixed names, while names typed by users go in as query parameters. Delete works
 * through a branch from the bottom up with one transaction per location. Clone goes from the top
 * down, starts no transaction itself, and collects the pairs of old and new tag ids that Relink
 * needs afterwards.
 */
#include "desktop/mainwindow/tree/location_repository.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/new_id.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/record_clone.h"
#include "datastore/values/input_references.h"
#include "desktop/mainwindow/tags/tag_clone.h"

namespace {

QString Id(int id) {
    return QString::number(id);
}

}  // namespace

// Reads the whole result into a list before returning, so callers can delete or update the same
// rows while they loop over the ids. Only the first column is read; no rows give an empty list.
QList<int> TLocationRepository::Ids(const QString& sql) {
    QList<int> ids;
    TADOQuery query(database_);
    query.ReadOnlyForwardOnly = true;
    // The SQL arrives complete, so it is not searched for :name parameters.
    query.ParamCheck = false;
    query.SetSQL(sql);
    query.Open();
    for (; !query.Eof(); query.Next()) {
        ids << query.Fields(0)->AsInteger();
    }
    return ids;
}

int TLocationRepository::Execute(const QString& sql) {
    TADOQuery query(database_);
    query.ParamCheck = false;
    // In seconds, well above ADO's default of 30, because one statement may delete all the stored
    // values of a tag.
    query.CommandTimeout = 300;
    query.SetSQL(sql);
    return query.ExecSQL();
}

TLocationRow TLocationRepository::Root() {
    // These values stand when the row is missing. The 2 in the SQL below is kRootLocation written
    // out, so the two must agree.
    TLocationRow root{kRootLocation, QStringLiteral("Locations"), QString()};
    TADOQuery query(database_);
    query.ReadOnlyForwardOnly = true;
    query.SetSQL(QStringLiteral("SELECT locName, locCode FROM locations WHERE LocID=2"));
    query.Open();
    if (!query.Eof()) {
        root.name = query.Fields(0)->AsString();
        root.code = query.Fields(1)->AsString();
    }
    return root;
}

// The default `except` of 0 leaves nothing out, because the ids listed start at 101. The same
// limit keeps the root and the bin out of the list, so Delete, Clone and the tree loader cannot
// step into them while they recurse. LocID settles the order of locations with equal names.
QList<TLocationRow> TLocationRepository::Children(int parentId, int except) {
    QList<TLocationRow> rows;
    TADOQuery query(database_);
    query.ReadOnlyForwardOnly = true;
    query.SetSQL(QStringLiteral("SELECT LocName, LocCode, LocId FROM locations WHERE ParentLocID=:parent "
                                "AND LocID>=101 AND LocID<>:except ORDER BY LocName, LocID"));
    SetQueryParam(query.Parameters, QStringLiteral("parent"), parentId, false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("except"), except, false, 0);
    query.Open();
    for (; !query.Eof(); query.Next()) {
        // The fields of TLocationRow are id, name, code, while the query selects name, code, id;
        // hence the order 2, 0, 1.
        rows.append({query.Fields(2)->AsInteger(), query.Fields(0)->AsString(), query.Fields(1)->AsString()});
    }
    return rows;
}

// The name is a parameter, so quotes in it do not end the SQL text. An id without a row updates
// nothing and raises no error.
void TLocationRepository::Rename(int locationId, const QString& name) {
    TADOQuery query(database_);
    query.SetSQL(QStringLiteral("UPDATE locations SET LocName=:locName WHERE LocID=:locId"));
    SetQueryParam(query.Parameters, QStringLiteral("locName"), name, false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("locId"), locationId, false, 0);
    query.ExecSQL();
}

int TLocationRepository::Create(int parentId, const QString& name) {
    return InsertWithNewId(
        database_, QStringLiteral("locations"), QStringLiteral("LOCID"),
        [&](int id) {
            TADOQuery query(database_);
            query.SetSQL(QStringLiteral(
                "INSERT INTO locations (locID,ParentlocID,locName,locCode,mapright,mapbottom,mapcolor) "
                "VALUES(:locID,:ParentlocID,:locName,:locCode,800,600,16777215)"));
            SetQueryParam(query.Parameters, QStringLiteral("locID"), id, false, 0);
            SetQueryParam(query.Parameters, QStringLiteral("ParentlocID"), parentId, false, 0);
            SetQueryParam(query.Parameters, QStringLiteral("locName"), name, false, 0);
            // Three digits are the minimum width: id 101 gives L101 and id 1234 gives L1234. The
            // id is known only inside this callback, so the code is built here.
            SetQueryParam(query.Parameters, QStringLiteral("locCode"), QString::asprintf("L%03d", id), false, 0);
            query.ExecSQL();
        },
        kFirstUserLocation);
}

// Sub-locations follow without being touched, since they refer to this location as their parent.
// There is no test for cycles: a new parent inside the moved branch would cut that branch off from
// the root, so callers have to rule it out first.
void TLocationRepository::Move(int locationId, int newParentId) {
    Execute(QStringLiteral("UPDATE locations SET ParentlocID=") + Id(newParentId) + QStringLiteral(" WHERE locID=") +
            Id(locationId));
}

void TLocationRepository::DeleteLinkedRows(int locationId, const QString& table, const QString& key,
                                           const QStringList& children) {
    // Newest first: a copy with a higher id goes before the row it links to is tested.
    for (int id : Ids(QStringLiteral("SELECT %1 FROM %2 WHERE locID=%3 ORDER BY %1 DESC").arg(key, table, Id(locationId)))) {
        // A row that links to itself does not count as linked. If 15 links to 12 and both are in
        // this location, 15 is deleted first and 12 then has no links left, so it goes too. If the
        // row linking to 12 is in another location, 12 is kept.
        const bool linkedTo =
            !Ids(QStringLiteral("SELECT LINKID FROM %1 WHERE LINKID<>%2 AND LINKID=%3").arg(table, key, Id(id)))
                 .isEmpty();
        if (linkedTo) {
            // The kept row changes only its location and keeps its child rows, so links to it
            // still find a complete record. When the bin itself is being emptied, the row simply
            // stays there.
            Execute(QStringLiteral("UPDATE %1 SET LOCID=3 WHERE %2=%3").arg(table, key, Id(id)));
            continue;
        }
        // The child tables must use the same key column name as the main table, because `key` is
        // put into both statements.
        for (const QString& child : children) {
            Execute(QStringLiteral("DELETE FROM %1 WHERE %2=%3").arg(child, key, Id(id)));
        }
        Execute(QStringLiteral("DELETE FROM %1 WHERE %2=%3").arg(table, key, Id(id)));
    }
}

// Starts no transaction of its own; Delete supplies it. The sub-locations must be gone by now, or
// their rows would name a parent that no longer exists.
void TLocationRepository::DeleteOwnRows(int locationId) {
    const QString l = Id(locationId);
    DeleteLinkedRows(locationId, QStringLiteral("charts"), QStringLiteral("CHARTID"),
                     {QStringLiteral("chartseries"), QStringLiteral("chartqueries"), QStringLiteral("chartparams")});
    DeleteLinkedRows(locationId, QStringLiteral("reports"), QStringLiteral("REPORTID"),
                     {QStringLiteral("reportqueries"), QStringLiteral("reportparams")});
    DeleteLinkedRows(locationId, QStringLiteral("digitalassets"), QStringLiteral("ASSETID"), {});
    Execute(QStringLiteral("DELETE FROM dataeditortags WHERE DATAEDITORID=") + l);
    QList<int> inputs;
    for (int tag : Ids(QStringLiteral("SELECT TagID FROM tags WHERE locID=") + l)) {
        const QString t = Id(tag);
        // Collected before the inputtags rows are deleted below, because the recount after the
        // loop needs to know which tags this one used as inputs.
        inputs << tag << InputTagIdsOf(database_, tag);
        Execute(QStringLiteral("DELETE FROM ORIGINALVALUES WHERE TagID=") + t);
        Execute(QStringLiteral("DELETE FROM recentvalues WHERE TagID=") + t);
        Execute(QStringLiteral("DELETE FROM tagcomments WHERE TagID=") + t);
        Execute(QStringLiteral("DELETE FROM recentcomments WHERE TagID=") + t);
        Execute(QStringLiteral("DELETE FROM densitytags WHERE PRODUCTTagID=%1 OR DENSITYTagID=%1").arg(t));
        // Removes the links in both directions: the inputs this tag uses, and its use as an input
        // by other tags.
        Execute(QStringLiteral("DELETE FROM inputtags WHERE TagID=%1 OR InputTagID=%1").arg(t));
        Execute(QStringLiteral("DELETE FROM setpointtags WHERE TagID=%1 OR SetpointTagID=%1").arg(t));
    }
    RecountInputReferences(database_, inputs);
    Execute(QStringLiteral("UPDATE tags SET LOCID=0 WHERE locID=") + l);
    Execute(QStringLiteral("DELETE FROM comments WHERE locID=") + l);
    Execute(QStringLiteral("DELETE FROM locationusers WHERE locID=") + l);
    // The root and the bin have ids below 101. Delete(3) therefore empties the bin through the
    // statements above and leaves its own row in place.
    if (locationId >= kFirstUserLocation) {
        Execute(QStringLiteral("DELETE FROM locations WHERE locID=") + l);
    }
}

bool TLocationRepository::Delete(int locationId, QString* error) {
    try {
        // The recursion comes before BeginTrans, so the transactions follow one another and do not
        // nest. With 121 and then 122 below 120, the order is 121, 122, 120. If 122 fails, 121
        // stays deleted and 120 is not touched.
        for (const TLocationRow& child : Children(locationId)) {
            if (!Delete(child.id, error)) {
                return false;
            }
        }
        database_->BeginTrans();
        try {
            DeleteOwnRows(locationId);
            database_->CommitTrans();
        } catch (...) {
            // Undoes this location's statements, then passes the error to the outer handler, which
            // turns it into the message and the false result.
            database_->RollbackTrans();
            throw;
        }
    } catch (const EDatabaseError& e) {
        if (error) {
            *error = e.Message();
        }
        return false;
    }
    return true;
}

int TLocationRepository::Clone(
    int sourceId, int parentId, TTagIdMap& tagIds, QString* error,
    const std::function<void(int sourceId, int newId, int parentId, const QString& name)>& created) {
    // Returns 0, the failure result of Clone, so that a failing step can store its message and
    // leave in one statement.
    const auto fail = [&](const QString& text) {
        if (error) {
            *error = text;
        }
        return 0;
    };
    if (parentId < 1) {
        parentId = kRootLocation;
    }
    // The location row is copied first, because everything below needs newId as its location or
    // parent.
    const int newId = CloneRecord(database_, QStringLiteral("locations"), QStringLiteral("LOCID"), sourceId, 0,
                                  QStringLiteral("PARENTLOCID"), parentId, QString());
    if (newId <= 0) {
        return fail(database_->LastError);
    }
    try {
        QString name;
        {
            TADOQuery query(database_);
            query.SetSQL(QStringLiteral("SELECT LocName FROM locations WHERE LocID=") + Id(sourceId));
            query.ParamCheck = false;
            query.Open();
            name = query.Eof() ? QString() : query.Fields(0)->AsString();
        }
        // Told before the sub-locations are copied, so a receiver that builds a node for each
        // location already has the parent when its children arrive.
        if (created) {
            created(sourceId, newId, parentId, name);
        }
        // newId must be left out because the copy is already a child of the source when both have
        // the same parent id. Cloning the root is such a case: source 2 under parent 2 gives, say,
        // 140, which would otherwise be listed here and copied as well.
        for (const TLocationRow& child : Children(sourceId, newId)) {
            if (Clone(child.id, newId, tagIds, error, created) <= 0) {
                // The inner call has already stored its message in `error`.
                return 0;
            }
        }
        const QString s = Id(sourceId);
        for (int asset : Ids(QStringLiteral("SELECT AssetID FROM digitalassets WHERE locID=") + s)) {
            if (CloneRecord(database_, QStringLiteral("digitalassets"), QStringLiteral("AssetID"), asset, 0,
                            QStringLiteral("LOCID"), newId, QStringLiteral("ASSETDATA;")) <= 0) {
                return fail(database_->LastError);
            }
        }
        const struct {
            const char *table, *key, *excluded, *params;
        } definitions[] = {{"Charts", "ChartID", "CHARTFILE;", "chartparams"},
                           {"Reports", "ReportID", "REPORTFILE;PACKAGETEMPLATE;", "reportparams"}};
        for (const auto& d : definitions) {
            const QString key = QLatin1String(d.key);
            for (int id : Ids(QStringLiteral("SELECT %1 FROM %2 WHERE locID=%3").arg(key, QLatin1String(d.table), s))) {
                const int copy = CloneRecord(database_, QLatin1String(d.table), key, id, 0, QStringLiteral("LOCID"),
                                             newId, QLatin1String(d.excluded));
                // The parameter rows are stored under the id of the copy, so the main row has to
                // be copied first. If that fails, the second call is skipped.
                if (copy <= 0 ||
                    CloneRecord(database_, QLatin1String(d.params), key, id, copy, QString(), 0, QString()) <= 0) {
                    return fail(database_->LastError);
                }
            }
        }
        for (int tag : Ids(QStringLiteral("SELECT TagID FROM tags WHERE locID=") + s)) {
            const int copy = CloneTagWithLinks(database_, tag, newId);
            if (copy <= 0) {
                return fail(database_->LastError);
            }
            // Links of the copied tag can still name old tags here. They can be redirected only
            // after the whole branch is copied, since a target may lie in a location that is
            // copied later.
            tagIds.append({tag, copy});
        }
        if (CloneRecord(database_, QStringLiteral("locationusers"), QStringLiteral("LOCID"), sourceId, newId, QString(),
                        0, QString()) <= 0) {
            return fail(database_->LastError);
        }
    } catch (const EDatabaseError& e) {
        return fail(e.Message());
    }
    return newId;
}

bool TLocationRepository::Relink(const TTagIdMap& tagIds, QString* error) {
    QHash<int, int> copies;
    for (const auto& [oldId, newId] : tagIds) {
        copies.insert(oldId, newId);
    }
    const struct {
        const char *table, *owner, *link;
    } links[] = {{"SETPOINTTAGS", "TAGID", "SETPOINTTAGID"},
                 {"INPUTTAGS", "TAGID", "INPUTTAGID"},
                 {"DENSITYTAGS", "PRODUCTTAGID", "DENSITYTAGID"}};
    // No transaction is started here, so links changed before an error stay changed.
    try {
        // Inputs that were copied count the copies' users, the sources' users fewer.
        QList<int> inputs;
        for (const auto& [oldId, newId] : tagIds) {
            inputs << oldId << newId;
        }
        for (const auto& [oldId, newId] : tagIds) {
            for (const auto& l : links) {
                const QString table = QLatin1String(l.table), owner = QLatin1String(l.owner),
                              link = QLatin1String(l.link);
                // With the pairs (10, 50) and (11, 51), a row that ties 50 to 11 is changed to tie
                // it to 51. A link from 50 to tag 7, which has no pair, is read and left alone.
                for (int target : Ids(QStringLiteral("SELECT %1 FROM %2 WHERE %3=%4").arg(link, table, owner, Id(newId)))) {
                    // 0 means that the target was not copied. Clone adds a pair only when the new
                    // id is above 0, so the two cannot be confused.
                    const int copy = copies.value(target, 0);
                    if (copy > 0) {
                        Execute(QStringLiteral("UPDATE %1 SET %2=%3 WHERE %4=%5 AND %2=%6")
                                    .arg(table, link, Id(copy), owner, Id(newId), Id(target)));
                    }
                }
            }
        }
        RecountInputReferences(database_, inputs);
    } catch (const EDatabaseError& e) {
        if (error) {
            *error = e.Message();
        }
        return false;
    }
    return true;
}
