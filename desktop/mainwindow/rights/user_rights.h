#pragma once

#include <QList>

class TLocationRight;
class TVardelDatabase;

// Access rights of a location (LOCATIONUSERS.ACCESSRIGHT).
inline constexpr int kRightVisitor = 1;
inline constexpr int kRightDenied = 2;
inline constexpr int kRightSupervisor = 3;
inline constexpr int kRightOperator = 4;
inline constexpr int kRightExcluded = 5;
// USERS.USERRIGHT of an administrator; every other role only views and operates.
inline constexpr int kRoleAdministrator = 1;

// The user's role on the current location.
struct TRoleFlags {
    bool canEdit = false;  // administrator
    bool supervisorRight = false;
    bool operatorRight = false;
    bool visitorRight = false;
};

// The role flags an access right gives (an administrator has all of them).
TRoleFlags RoleFlagsOf(bool canEdit, int accessRight);

// The group of DISPLAYRIGHT the mask names, shifted down to bits 0..4: 15 and 31 the
// low bits, 240 bits 4-7, 3840 bits 8-11.
int DisplayRightGroup(int value, int mask);

// Whether an item of the current location with this DISPLAYRIGHT is shown to the user.
// A user without a role on the location is asked bit 4 of the group.
bool HasDisplayRight(const TRoleFlags& flags, int value, int mask);
// The same for an item of another location, by the user's right on that location.
bool HasLocationDisplayRight(bool canEdit, int locationRight, int value, int mask);

// The user's right on a location from the rights read with the tree: 3 for an
// administrator; "fully excluded" and a location not in the list count as denied.
int LocationRightOf(int userRole, const QList<TLocationRight*>& rights, int locationId);

// The user's right on a location from the database: 3 for an administrator, the
// LOCATIONUSERS row's right, or `inherited` without a row; denied on a database error.
int ReadLocationAccessRight(TVardelDatabase* database, int userRole, int userId, int locationId, int inherited);
