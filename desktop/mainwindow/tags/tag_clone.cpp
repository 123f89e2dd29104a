/*
 * Duplicates a tag in three steps: the tags row first, whose new id the other steps need, then its
 * link rows, then the usage counts of its inputs. Database errors caught here end up in the
 * connection's LastError.
 */
#include "desktop/mainwindow/tags/tag_clone.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/record_clone.h"
#include "datastore/values/input_references.h"

int CloneTagWithLinks(TVardelDatabase* database, int tagId, int locationId) {
    const int newId = CloneRecord(database, QStringLiteral("tags"), QStringLiteral("TAGID"), tagId, 0,
                                  locationId > 0 ? QStringLiteral("LOCID") : QString(), locationId, QString());
    if (newId <= 0) {
        return 0;
    }
    try {
        TADOQuery query(database);
        // No tag takes the copy as an input yet.
        query.SetSQL(QStringLiteral("UPDATE tags SET TIMEALARM=-1, LOLOALARM=-1, LOALARM=-1, HIALARM=-1, "
                                    "HIHIALARM=-1, INPUTREFCNT=0 WHERE TAGID=:tagId"));
        SetQueryParam(query.Parameters, QStringLiteral("tagId"), newId, false, 0);
        query.ExecSQL();
    } catch (const EDatabaseError& error) {
        database->LastError = error.Message();
        return 0;
    }
    // Each key names the column that holds the owning tag. In densitytags that is the product
    // side, so rows where the source serves as another tag's density are not copied.
    const struct {
        const char* table;
        const char* key;
    } links[] = {{"inputtags", "TagID"}, {"setpointtags", "TagID"}, {"densitytags", "ProductTagID"}};
    for (const auto& link : links) {
        if (CloneRecord(database, QLatin1String(link.table), QLatin1String(link.key), tagId, newId, QString(), 0,
                        QString()) <= 0) {
            break;
        }
    }
    try {
        // Has to follow the link copies, because the inputs are looked up through the new id.
        RecountInputReferences(database, InputTagIdsOf(database, newId));
    } catch (const EDatabaseError& error) {
        database->LastError = error.Message();
        return 0;
    }
    return newId;
}
