/*
 * Tells whether a tag or a parameter belongs to the current location, judged by the tags in the
 * main form's grid. Both checks read the grid afresh on each call and answer false when no
 * location is selected or the id is not positive.
 */
#include "desktop/map/requests/current_location_tags.h"

#include <QSet>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/tags/tags_grid.h"

namespace {

// Without a grid the set is empty, so both checks answer false.
QSet<int> GridTagIds(TVardelMainForm& form) {
    QSet<int> ids;
    if (const auto* grid = form.findChild<TTagsGrid*>()) {
        for (const TAG* tag : grid->Tags()) {
            ids.insert(tag->TagID);
        }
    }
    return ids;
}

}  // namespace

bool IsCurrentLocationTag(TVardelMainForm& form, int tagId) {
    return form.currentLocationId > 0 && tagId > 0 && GridTagIds(form).contains(tagId);
}

bool IsCurrentLocationParameter(TVardelMainForm& form, int parameterId) {
    if (form.currentLocationId <= 0 || parameterId <= 0 || !form.database) {
        return false;
    }
    const QSet<int> gridTags = GridTagIds(form);
    TADOQuery query(form.database.get());
    query.SetSQL(QStringLiteral("SELECT TAGID FROM tags WHERE PARID=:parId AND LOCID=:locId"));
    SetQueryParam(query.Parameters, QStringLiteral("parId"), parameterId, false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("locId"), form.currentLocationId, false, 0);
    query.Open();
    for (; !query.Eof(); query.Next()) {
        // A row of the query counts only if the grid holds that tag too; the first match settles
        // it.
        if (gridTags.contains(query.Fields(0)->AsInteger())) {
            return true;
        }
    }
    return false;
}
