#pragma once

#include <QString>

class TIdVardelContext;
class TVardelSession;

// The session's picture of the locations its user may see: the list of location rights
// and the HTML rows of the visible tree, built from the location tree and LOCATIONUSERS.
// Right 5 hides a location and everything below it (administrators too); right 2 shows a
// location only as the way to something visible below it; a location without a row of
// its own inherits its parent's right.

// The user's ACCESSRIGHT on the location; the default when there is no row, 2 on failure.
int ReadUserLocationRight(TIdVardelContext& context, int locationId, int userId, int defaultRight);
// The rows of the tree below `parentId` (0: the whole tree from the session's root),
// adding a location right to the session's list for each location emitted.
QString BuildLocationTree(TIdVardelContext& context, int parentId, int parentRight);
// Empties the session's list and builds list and tree anew (under the session's lock).
void RebuildLocationRights(TIdVardelContext& context);
