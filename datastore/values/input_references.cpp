/*
 * Lists the inputs of a calculated tag and refreshes the stored count of how often a tag is used
 * as an input. The count is taken from the rows present at that moment, so a caller that deletes
 * rows has to fetch their ids with InputTagIdsOf first and recount after the delete.
 */
#include "datastore/values/input_references.h"

#include "datastore/sql/query.h"

QList<int> InputTagIdsOf(TVardelDatabase* database, int tagId) {
    TADOQuery query(database);
    query.FailureKeepsTransaction = false;
    query.SetSQL(QStringLiteral("SELECT DISTINCT INPUTTAGID FROM INPUTTAGS WHERE TAGID=") + QString::number(tagId));
    query.Open();
    QList<int> ids;
    for (; !query.Eof(); query.Next()) {
        ids << query.Fields(0)->AsInteger();
    }
    return ids;
}

void RecountInputReferences(TVardelDatabase* database, const QList<int>& tagIds) {
    QList<int> counted;
    for (const int tagId : tagIds) {
        // Ids below 1 and repeats are skipped: 5, 0, 5, 7 updates tags 5 and 7 once each.
        if (tagId < 1 || counted.contains(tagId)) {
            continue;
        }
        counted << tagId;
        TADOQuery query(database);
        query.FailureKeepsTransaction = false;
        query.SetSQL(QStringLiteral("UPDATE TAGS SET INPUTREFCNT=(SELECT COUNT(*) FROM INPUTTAGS WHERE INPUTTAGID=%1) "
                                    "WHERE TAGID=%1")
                         .arg(tagId));
        query.ExecSQL();
    }
}
