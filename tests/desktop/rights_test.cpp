/*
 * Checks the rules that decide what a user may see and do. RoleFlagsOf turns a right into role
 * flags, which HasDisplayRight tests against masked bits; LocationRightOf and
 * ReadLocationAccessRight give the right on a location, from a list and from the database;
 * ComputeCommandStates turns selection, role and right into the state of the commands. Everything
 * but the last fixture works on plain values and needs no database. Role 1 is the administrator
 * throughout.
 */
#include <gtest/gtest.h>

#include "datastore/common/location_right.h"
#include "datastore/schema/database_check.h"
#include "datastore/sql/dialect.h"
#include "desktop/mainwindow/rights/command_states.h"
#include "desktop/mainwindow/rights/user_rights.h"
#include "tests/support/test_database.h"

namespace {

TEST(DisplayRights, RolesAgainstTheFourMasks) {
    const TRoleFlags administrator = RoleFlagsOf(true, 0);
    const TRoleFlags supervisor = RoleFlagsOf(false, kRightSupervisor);
    const TRoleFlags operatorRole = RoleFlagsOf(false, kRightOperator);
    const TRoleFlags visitor = RoleFlagsOf(false, kRightVisitor);
    const TRoleFlags none = RoleFlagsOf(false, kRightDenied);
    // The mask picks a group of bits from the value: 15 takes bits 0 to 3, 240 bits 4 to 7 and
    // 3840 bits 8 to 11. Within a group the bits stand, from the lowest, for visitor, operator,
    // supervisor and administrator. So 0x400 with 3840 leaves the third bit and admits the
    // supervisor alone, while 0x0F0 with 15 leaves nothing and admits nobody. Mask 31 adds bit 4,
    // so 0x010 means users without a role there but visitors under 240.
    const struct {
        int value, mask;
        bool administrator, supervisor, operatorRole, visitor, none;
    } cases[] = {
        {0x0F0, 240, true, true, true, true, false},
        {0x0F0, 15, false, false, false, false, false},
        {0x010, 31, false, false, false, false, true},  // bit 4: users without a role
        {0x01F, 15, true, true, true, true, false},     // bit 4 never with mask 15
        {0x010, 240, false, false, false, true, false},
        {0x100, 3840, false, false, false, true, false},
        {0x800, 3840, true, false, false, false, false},
        {0x400, 3840, false, true, false, false, false},
        {0x200, 3840, false, false, true, false, false},
        {0x1000, 3840, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " mask " << c.mask);
        EXPECT_EQ(HasDisplayRight(administrator, c.value, c.mask), c.administrator);
        EXPECT_EQ(HasDisplayRight(supervisor, c.value, c.mask), c.supervisor);
        EXPECT_EQ(HasDisplayRight(operatorRole, c.value, c.mask), c.operatorRole);
        EXPECT_EQ(HasDisplayRight(visitor, c.value, c.mask), c.visitor);
        EXPECT_EQ(HasDisplayRight(none, c.value, c.mask), c.none);
    }
    // Another location's item by the right on that location.
    EXPECT_TRUE(HasLocationDisplayRight(false, kRightVisitor, 0x1, 15));
    EXPECT_TRUE(HasLocationDisplayRight(false, kRightOperator, 0x2, 15));
    EXPECT_TRUE(HasLocationDisplayRight(false, kRightSupervisor, 0x4, 15));
    // All four role bits are set, yet a denied right holds no role that could match one of them.
    EXPECT_FALSE(HasLocationDisplayRight(false, kRightDenied, 0xF, 15));
    EXPECT_TRUE(HasLocationDisplayRight(true, kRightDenied, 0x8, 15));
}

TEST(LocationRights, FromTheListRead) {
    TLocationRight excluded("a", "", 101, kRightExcluded, 0);
    TLocationRight visitor("b", "", 102, kRightVisitor, 0);
    const QList<TLocationRight*> rights{&excluded, &visitor};
    // An excluded entry reads as denied, and so does location 103, which has no entry.
    EXPECT_EQ(LocationRightOf(2, rights, 101), kRightDenied);
    EXPECT_EQ(LocationRightOf(2, rights, 102), kRightVisitor);
    EXPECT_EQ(LocationRightOf(2, rights, 103), kRightDenied);
    // Role 1 does not depend on the list: 103 is still absent from it.
    EXPECT_EQ(LocationRightOf(1, rights, 103), kRightSupervisor);
}

// The commands of a location for an administrator, a supervisor of it and a visitor
// of it, on the root, the bin and an ordinary location.
TEST(CommandStates, RolesOnRootBinAndOrdinaryLocation) {
    struct Role {
        const char* name;
        bool canEdit;
        int role;
        int right;
    };
    // Supervisor and visitor share role 2 and differ only in the right on the location, which
    // separates commands that depend on the right from those that depend on canEdit.
    const Role roles[] = {{"administrator", true, 1, kRightSupervisor},
                          {"supervisor", false, 2, kRightSupervisor},
                          {"visitor", false, 2, kRightVisitor}};
    for (const Role& r : roles) {
        for (int id : {2, 3, 101}) {
            SCOPED_TRACE(testing::Message() << r.name << " on " << id);
            TCommandStateInput in;
            in.hasSelection = true;
            in.selectedId = id;
            // Only 101 lies below the root: 2 is the root itself and 3 is the bin.
            in.selectedUnderRoot = id == 101;
            in.canEdit = r.canEdit;
            in.userRole = r.role;
            in.selectedRight = r.right;
            in.dialect = kDialectSQLite;
            in.tagRow = true;
            const TCommandStates s = ComputeCommandStates(in);
            const bool live = id != 3;
            const bool supervisorHere = r.right == kRightSupervisor;
            EXPECT_EQ(s.backBtn, id == 101);
            EXPECT_EQ(s.locDel, id == 101);
            EXPECT_EQ(s.locClear, id == 3);
            EXPECT_EQ(s.locNew, live);
            EXPECT_EQ(s.databaseMenu, r.role == 1);
            EXPECT_EQ(s.tagNew, live && r.canEdit);
            EXPECT_EQ(s.tagProp, live && r.canEdit);
            // Depends on the right, unlike the two above that need canEdit, so the supervisor gets
            // it and the visitor does not.
            EXPECT_EQ(s.tagSetpoint, live && supervisorHere);
            EXPECT_EQ(s.tagData, live);
            EXPECT_EQ(s.tagDel, r.canEdit);  // live or bin
            EXPECT_EQ(s.dataEditor, live && supervisorHere);
            EXPECT_EQ(s.tagsMenu, supervisorHere);
            EXPECT_EQ(s.mapTabVisible, live);
            EXPECT_EQ(s.commentsTabVisible, live);
        }
    }
}

TEST(CommandStates, RowCommandsNeedTheirPageAndDeletesNeedAnAdministrator) {
    TCommandStateInput in;
    in.hasSelection = true;
    in.selectedId = 101;
    in.selectedUnderRoot = true;
    in.userRole = 2;
    in.selectedRight = kRightSupervisor;
    // A row is present for all four kinds, so activePage alone decides which row commands are on.
    in.tagRow = in.chartRow = in.reportRow = in.assetRow = true;
    in.activePage = TContentPage::Reports;
    TCommandStates s = ComputeCommandStates(in);
    EXPECT_TRUE(s.reportProp);
    EXPECT_FALSE(s.reportDel);  // a supervisor deletes no report
    EXPECT_FALSE(s.chartProp);  // the chart row is on another page
    EXPECT_FALSE(s.tagData);
    in.canEdit = true;
    in.userRole = 1;
    EXPECT_TRUE(ComputeCommandStates(in).reportDel);

    // Content: the Map page counts when live, Tags and Comments never.
    in.activePage = TContentPage::Map;
    EXPECT_TRUE(ComputeCommandStates(in).saveAs);
    in.activePage = TContentPage::Comments;
    EXPECT_FALSE(ComputeCommandStates(in).saveAs);
    in.activePage = TContentPage::Charts;
    EXPECT_FALSE(ComputeCommandStates(in).print);
    in.chartShown = true;
    EXPECT_TRUE(ComputeCommandStates(in).print);

    // The bin hides the map and moves from it to the tags.
    in.selectedId = 3;
    in.selectedUnderRoot = false;
    // The Map page is still active while its tab disappears, which is what calls for the switch to
    // the tags.
    in.activePage = TContentPage::Map;
    s = ComputeCommandStates(in);
    EXPECT_TRUE(s.switchToTags);
    EXPECT_FALSE(s.mapTabVisible);
}

TEST(CommandStates, DatabaseMenuPerDialect) {
    // No selection is set: the database commands are checked on role and dialect alone.
    TCommandStateInput in;
    in.userRole = 1;
    const struct {
        int dialect;
        bool backup, import, compact, template_;
    } cases[] = {{kDialectSQLite, true, true, true, false},
                 {kDialectPostgreSQL, true, true, false, false},
                 {kDialectOracle, false, false, false, true}};
    for (const auto& c : cases) {
        in.dialect = c.dialect;
        const TCommandStates s = ComputeCommandStates(in);
        EXPECT_EQ(s.backupVisible, c.backup);
        EXPECT_EQ(s.importVisible, c.import);
        EXPECT_EQ(s.compactVisible, c.compact);
        EXPECT_EQ(s.restoreFromTemplate, c.template_);
    }
}

class LocationAccessTest : public qorv::testing::DatabaseTest {};

TEST_P(LocationAccessTest, ReadsTheRowOrInheritsAndDeniesOnError) {
    ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
    // The operator right is stored as 4, and the next line reads it back for user 5.
    db->Execute("INSERT INTO LOCATIONUSERS (LOCID, USERID, ACCESSRIGHT) VALUES (101, 5, 4)");
    EXPECT_EQ(ReadLocationAccessRight(db, 2, 5, 101, kRightDenied), kRightOperator);
    // No row exists for 102, so the last argument, the inherited right, is returned.
    EXPECT_EQ(ReadLocationAccessRight(db, 2, 5, 102, kRightVisitor), kRightVisitor);
    // The administrator gets the supervisor right even with no row and an inherited denial.
    EXPECT_EQ(ReadLocationAccessRight(db, 1, 5, 102, kRightDenied), kRightSupervisor);
    db->Execute("DROP TABLE LOCATIONUSERS");
    // With the table gone the read fails, and the result is denied instead of the inherited
    // visitor right: an error must not grant access.
    EXPECT_EQ(ReadLocationAccessRight(db, 2, 5, 101, kRightVisitor), kRightDenied);
}

QORV_INSTANTIATE_DATABASE_TEST(LocationAccessTest);

}  // namespace
