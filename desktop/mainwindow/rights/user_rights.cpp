/*
 * Turns stored access rights into role flags and decides from an item's DISPLAYRIGHT bits whether
 * a user may see it. RoleFlagsOf feeds HasDisplayRight for the current location, while
 * HasLocationDisplayRight takes the right itself. Both extract the bits through DisplayRightGroup.
 * The rights come either from a list already in memory or from a query, and a location without a
 * known right is treated as denied unless the caller passes an inherited one.
 */
#include "desktop/mainwindow/rights/user_rights.h"

#include "datastore/common/location_right.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

TRoleFlags RoleFlagsOf(bool canEdit, int accessRight) {
    TRoleFlags flags;
    flags.canEdit = canEdit;
    // An administrator is treated as a supervisor whatever accessRight says. The flags below build
    // on each other: a supervisor is also an operator and a visitor.
    const int right = canEdit ? kRightSupervisor : accessRight;
    flags.supervisorRight = right == kRightSupervisor;
    flags.operatorRight = right == kRightSupervisor || right == kRightOperator;
    flags.visitorRight = flags.operatorRight || right == kRightVisitor;
    return flags;
}

int DisplayRightGroup(int value, int mask) {
    int group = value & mask;
    // The larger limit comes first because 3840 would also pass the test for 240. Value 848 with
    // mask 240 gives 80, shifted to 5; with mask 3840 it gives 768, shifted to 3.
    if (mask >= 256) {
        group >>= 8;
    } else if (mask >= 240) {
        group >>= 4;
    }
    return group;
}

bool HasDisplayRight(const TRoleFlags& flags, int value, int mask) {
    const int group = DisplayRightGroup(value, mask);
    // Stays 4 for a user without any role. Of the masks 15, 31, 240 and 3840 only 31 leaves that
    // bit in the group, so with the others such a user is shown nothing.
    int bit = 4;
    if (flags.canEdit) {
        bit = 3;
    } else if (flags.supervisorRight) {
        bit = 2;
    } else if (flags.operatorRight) {
        bit = 1;
    } else if (flags.visitorRight) {
        bit = 0;
    }
    return (group >> bit) & 1;
}

bool HasLocationDisplayRight(bool canEdit, int locationRight, int value, int mask) {
    const int group = DisplayRightGroup(value, mask);
    if (canEdit) {
        return (group >> 3) & 1;
    }
    // Group 5 (binary 101) shows the item to visitors and supervisors but not to operators. Denied
    // and excluded rights end in the default; bit 4 is not consulted here.
    switch (locationRight) {
        case kRightVisitor:
            return group & 1;
        case kRightOperator:
            return (group >> 1) & 1;
        case kRightSupervisor:
            return (group >> 2) & 1;
        default:
            return false;
    }
}

int LocationRightOf(int userRole, const QList<TLocationRight*>& rights, int locationId) {
    if (userRole == kRoleAdministrator) {
        return kRightSupervisor;
    }
    for (const TLocationRight* right : rights) {
        // The first entry for the location decides; later ones are not read.
        if (right->LocId == locationId) {
            return right->AccessRight == kRightExcluded ? kRightDenied : right->AccessRight;
        }
    }
    return kRightDenied;
}

int ReadLocationAccessRight(TVardelDatabase* database, int userRole, int userId, int locationId, int inherited) {
    if (userRole == kRoleAdministrator) {
        return kRightSupervisor;
    }
    int right = inherited;
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(database, true);
        query->SetSQL(QStringLiteral("SELECT ACCESSRIGHT FROM locationusers WHERE LocID=:locId AND UserID=:userId"));
        SetQueryParam(query->Parameters, QStringLiteral("locId"), locationId, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("userId"), userId, false, 0);
        query->Open();
        if (!query->Eof()) {
            right = query->Fields(0)->AsInteger();
        }
    } catch (const EDatabaseError&) {
        // An error also discards the inherited right, so a failed query cannot grant access.
        right = kRightDenied;
    }
    FreeQuery(database, query);
    return right;
}
