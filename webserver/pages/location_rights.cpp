/*
 * Turns the location tree and the per-user rights in the database into two results kept in the
 * session: the list of location rights and the HTML rows of the visible tree.
 * RebuildLocationRights empties the list and calls BuildLocationTree, which settles the root and
 * its right and then lets BuildBelow recurse, handing each location's right down as the default
 * for its children. Rows are put together from the leaves up, because a parent may depend on
 * whether something below it is visible.
 */
#include "webserver/pages/location_rights.h"

#include <QSet>
#include <memory>
#include <stdexcept>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "webserver/core/escaping.h"
#include "webserver/core/request_context.h"
#include "webserver/pages/page_queries.h"

namespace {

// Without children the first cell stays empty; with them it gets the expand image, and a second
// table row holds the nested table "T" plus the id. The name is escaped here, but `children` goes
// in as it is and so must already be finished rows.
QString Row(int id, const QString& name, const QString& children) {
    const QString n = HtmlEscape(name);
    const QString i = QString::number(id);
    if (children.isEmpty()) {
        return QStringLiteral("<tr><td class=\"E\"></td><td class=\"S\"><img id=\"S") + i +
               QStringLiteral("\" src=\"node.gif\" onclick=\"Click(this)\"/></td><td class=\"L\"><a id=\"L") + i +
               QStringLiteral("\"onclick=\"Click(this)\">") + n + QStringLiteral("</a></td></tr>");
    }
    return QStringLiteral("<tr><td class=\"E\"><img id=\"E") + i +
           QStringLiteral("\" src=\"expand.gif\" onclick=\"Click(this)\" ondblclick=\"DblClick(this)\"/></td>"
                          "<td class=\"S\"><img id=\"S") + i +
           QStringLiteral("\" src=\"node.gif\" onclick=\"Click(this)\" ondblclick=\"DblClick(this)\"/></td>"
                          "<td class=\"L\"><a id=\"L") + i +
           QStringLiteral("\"onclick=\"Click(this)\" ondblclick=\"DblClick(this)\">") + n +
           QStringLiteral("</a></td></tr><tr><td></td><td colspan=\"2\">\r\n<table id=\"T") + i + QStringLiteral("\">") +
           children + QStringLiteral("</table></td></tr>\r\n");
}

// Depth first below one location; `visited` stops a location that is its own ancestor
// (a damaged tree) from recursing without end.
QString BuildBelow(TIdVardelContext& context, TVardelSession& session, int parentId, int parentRight,
                   QSet<int>& visited) {
    struct Child {
        QString name, code;
        int id;
    };
    // Copied out first, so that this level's query is gone before the recursion opens the next
    // one; otherwise a deep tree would hold one open query per level.
    std::vector<Child> children;
    {
        TPageQuery q(PageConnection(context), false);
        q.query->SetSQL(QStringLiteral("SELECT LocName, LocCode, LocId FROM locations WHERE ParentLocID=:parent\n"
                                       "AND LocID>=101 ORDER BY LocName"));
        SetQueryParam(q.query->Parameters, QStringLiteral("parent"), parentId, false, 0);
        q.query->Open();
        for (; !q.query->Eof(); q.query->Next()) {
            children.push_back({q.query->FieldByName(QStringLiteral("LocName"))->AsString(),
                                q.query->FieldByName(QStringLiteral("LocCode"))->AsString(),
                                q.query->FieldByName(QStringLiteral("LocId"))->AsInteger()});
        }
    }
    QString rows;
    const bool administrator = session.UserRight == 1;
    for (const Child& child : children) {
        if (visited.contains(child.id)) continue;
        const int right = ReadUserLocationRight(context, child.id, session.UserId, parentRight);
        // Tested before the recursion, so the whole branch is dropped even if a location further
        // down has a row with a better right.
        if (right == 5) continue;
        visited.insert(child.id);
        const QString sub = BuildBelow(context, session, child.id, right, visited);
        // With right 2 and nothing visible below, a child is neither listed nor drawn; one
        // descendant with right 3 makes `sub` non-empty and keeps it. Administrators keep such
        // children anyway.
        if (!administrator && right == 2 && sub.isEmpty()) continue;
        // Added after the recursion, so descendants stand before their parent in the list.
        session.Locations.push_back(std::make_unique<TLocationRight>(child.name, child.code, child.id, right, parentId));
        rows += Row(child.id, child.name, sub);
    }
    return rows;
}

}  // namespace

// A failed lookup does not reach the caller: it counts as right 2, which children without a row of
// their own then inherit.
int ReadUserLocationRight(TIdVardelContext& context, int locationId, int userId, int defaultRight) {
    try {
        TPageQuery q(PageConnection(context), false);
        q.query->SetSQL(QStringLiteral("SELECT * FROM locationusers WHERE LocID=:locId AND UserID=:userId"));
        SetQueryParam(q.query->Parameters, QStringLiteral("locId"), locationId, false, 0);
        SetQueryParam(q.query->Parameters, QStringLiteral("userId"), userId, false, 0);
        q.query->Open();
        if (q.query->Eof()) return defaultRight;
        return q.query->FieldByName(QStringLiteral("ACCESSRIGHT"))->AsInteger();
    } catch (...) {
        return 2;
    }
}

QString BuildLocationTree(TIdVardelContext& context, int parentId, int parentRight) {
    // RebuildLocationRights already holds this lock when it calls, so the lock has to nest. Each
    // Lock is paired with an Unlock, also when it returned null.
    TVardelSession* session = context.SessionSave->Lock();
    QString result;
    try {
        if (!session) throw std::runtime_error("The session has ended");
        QSet<int> visited;
        if (parentId > 0) {
            visited.insert(parentId);
            result = BuildBelow(context, *session, parentId, parentRight, visited);
        } else {
            QString name = QStringLiteral("Locations");
            QString code;
            bool found = false;
            // At most two rounds: if the session's root, say 150, has no row, the root becomes 2
            // for good and is read in the second round. If 2 is missing as well, the name
            // "Locations" stays.
            for (int attempt = 0; attempt < 2 && !found; ++attempt) {
                TPageQuery q(PageConnection(context), false);
                q.query->SetSQL(QStringLiteral("SELECT locName, locCode FROM locations WHERE LocID=:locId"));
                SetQueryParam(q.query->Parameters, QStringLiteral("locId"), session->RootLocationId, false, 0);
                q.query->Open();
                if (!q.query->Eof()) {
                    found = true;
                    name = q.query->FieldByName(QStringLiteral("locName"))->AsString();
                    code = q.query->FieldByName(QStringLiteral("locCode"))->AsString();
                } else if (session->RootLocationId != 2) {
                    session->RootLocationId = 2;
                } else {
                    break;
                }
            }
            const int rootId = session->RootLocationId;
            int right = ReadUserLocationRight(context, rootId, session->UserId, 0);
            // 0 stands for no row of its own, as the root has no parent to inherit from.
            if (right == 0) right = session->UserRight == 1 ? 3 : 2;
            if (right != 5) {
                if (right != 2 && session->SelectedLocationId == 0) session->SelectedLocationId = rootId;
                visited.insert(rootId);
                const QString children = BuildBelow(context, *session, rootId, right, visited);
                if (session->UserRight == 1 || right != 2 || !children.isEmpty()) {
                    session->Locations.push_back(std::make_unique<TLocationRight>(name, code, rootId, right, 0));
                    result = Row(rootId, name, children);
                }
            }
        }
    } catch (const std::exception& e) {
        result = QStringLiteral("<html>") + HtmlEscape(QString::fromLocal8Bit(e.what())) + QStringLiteral("</html>");
    }
    context.SessionSave->Unlock();
    return result;
}

void RebuildLocationRights(TIdVardelContext& context) {
    TVardelSession* session = context.SessionSave->Lock();
    if (session) {
        // BuildLocationTree only appends, so without this each rebuild would double the list.
        session->ClearLocations();
        session->LocationTreeText = BuildLocationTree(context, 0, 0);
    }
    context.SessionSave->Unlock();
}
