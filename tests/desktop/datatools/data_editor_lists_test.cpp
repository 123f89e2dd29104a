/*
 * Checks a location's edit and reference lists against a real database. The fixture seeds two
 * locations and three tags, StoreRow writes view rows directly, and Lists builds the object under
 * test for a period from 0:00 to 23:00. The tests then fill it through LoadStored or AddPicked and
 * compare entry names, picker filters, the Editable flag or the rows that Store wrote. Throughout,
 * TAGMODE 0 means a tag to edit and 1 a reference.
 */
#include <gtest/gtest.h>

#include "datastore/common/location_right.h"
#include "desktop/datatools/dataeditor/data_editor_lists.h"
#include "desktop/mainwindow/rights/user_rights.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/datastore/store_fixture.h"

// The visual data editor's lists: the stored view of a location, picked tags, the
// stored lists and which tags take edits.
namespace {

using qorv::testing::Scalar;
using qorv::testing::StoreTest;

class DataEditorListsTest : public StoreTest {
protected:
    // Location 101 "Plant" holds tags 1 "Flow" and 2 "Level" (calculated); location 102
    // "Yard" holds tag 3 "Rain".
    void SetUp() override {
        StoreTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the inserts below would run on a fixture that is not ready.
        ASSERT_FALSE(HasFatalFailure());
        db->Execute(QStringLiteral("INSERT INTO LOCATIONS (LOCID, PARENTLOCID, LOCCODE, LOCNAME) "
                                   "VALUES (101, 0, 'P', 'Plant')"));
        db->Execute(QStringLiteral("INSERT INTO LOCATIONS (LOCID, PARENTLOCID, LOCCODE, LOCNAME) "
                                   "VALUES (102, 0, 'Y', 'Yard')"));
        AddTag({.TagId = 1});
        AddTag({.TagId = 2, .CalcScript = QStringLiteral("// sum\nreturn 1;")});
        AddTag({.TagId = 3});
        // Tags 1 and 2 stay where AddTag put them, which the tests expect to be location 101.
        db->Execute(QStringLiteral("UPDATE TAGS SET LOCID=102 WHERE TAGID=3"));
        const char* names[] = {"Flow", "Level", "Rain"};
        for (int id = 1; id <= 3; ++id) {
            db->Execute(QStringLiteral("UPDATE TAGS SET TAGNAME='%1' WHERE TAGID=%2").arg(names[id - 1]).arg(id));
        }
        // The one value inside the period of Lists; it gives tag 1 its single loaded point.
        InsertHistory(1, At(10, 0), 1);
    }
    // DATAEDITORID holds the location id of the view; 0 stands for the view without a selected
    // location.
    void StoreRow(int locationId, int tagId, int mode) {
        db->Execute(QStringLiteral("INSERT INTO DATAEDITORTAGS (DATAEDITORID, TAGID, TAGMODE) VALUES (%1, %2, %3)")
                        .arg(locationId)
                        .arg(tagId)
                        .arg(mode));
    }
    TDataEditorLists Lists(int locationId, bool fullRights, const QList<TLocationRight*>* rights = nullptr) {
        return TDataEditorLists(db, locationId, At(0, 0), At(23, 0), fullRights, rights);
    }
    static QStringList Names(const std::vector<TDataEditorEntry>& entries) {
        QStringList names;
        for (const auto& entry : entries) {
            names << entry.Name;
        }
        return names;
    }
};

TEST_P(DataEditorListsTest, StoredViewLeavesCalculatedTagsOutOfTheTagsToEdit) {
    for (int tagId : {1, 2, 3}) {
        StoreRow(101, tagId, 0);
    }
    // Tag 2 is now stored in both modes. Its mode 0 row is dropped because it is calculated, its
    // mode 1 row makes it a reference.
    StoreRow(101, 2, 1);
    TDataEditorLists lists = Lists(101, true);
    lists.LoadStored();
    // Leaving out a calculated tag does not count as a failed load.
    EXPECT_TRUE(lists.FailedTag.isEmpty());
    // Flow belongs to the selected location 101 and keeps its bare name; Rain comes from 102 and
    // gets the prefix.
    EXPECT_EQ(Names(lists.Tags), (QStringList{"Flow", "Yard\\Rain"}));
    EXPECT_EQ(Names(lists.References), (QStringList{"Level"}));
    EXPECT_EQ(lists.Tags[0].Tag->Points.size(), 1u);
    // Each picker hides what its own list already holds: 1 and 3 among the tags to edit, 2 among
    // the references.
    EXPECT_EQ(lists.PickerFilter(false), QStringLiteral("TAGID NOT IN(0,1,3)"));
    EXPECT_EQ(lists.PickerFilter(true), QStringLiteral("TAGID NOT IN(0,2)"));

    // Without a selected location every name carries its location.
    StoreRow(0, 1, 0);
    TDataEditorLists anywhere = Lists(0, true);
    anywhere.LoadStored();
    EXPECT_EQ(Names(anywhere.Tags), (QStringList{"Plant\\Flow"}));
}

TEST_P(DataEditorListsTest, PickedTagsAndTheStoredLists) {
    TDataEditorLists lists = Lists(101, true);
    EXPECT_FALSE(lists.AddPicked(2, false, 101));  // calculated: not a tag to edit
    EXPECT_TRUE(lists.AddPicked(2, true, 101));    // but a reference
    EXPECT_TRUE(lists.AddPicked(3, false, 102));
    // No tag 99 exists, so the pick is refused.
    EXPECT_FALSE(lists.AddPicked(99, false, 101));
    EXPECT_EQ(Names(lists.Tags), (QStringList{"Yard\\Rain"}));
    QString error;
    ASSERT_TRUE(lists.Store(error)) << qPrintable(error);
    // Tag 3 with mode 0 and tag 2 with mode 1; the refused picks leave no row.
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT COUNT(*) FROM DATAEDITORTAGS WHERE DATAEDITORID=101")).toInt(), 2);
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT TAGMODE FROM DATAEDITORTAGS WHERE TAGID=2")).toInt(), 1);

    // Storing again replaces the view.
    lists.Tags.clear();
    ASSERT_TRUE(lists.Store(error));
    // The reference row of tag 2 is left. Had the second store appended, there would be three
    // rows.
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT COUNT(*) FROM DATAEDITORTAGS")).toInt(), 1);
    EXPECT_FALSE(db->InTransaction());
}

TEST_P(DataEditorListsTest, TagsTakeEditsOnlyWhereTheUserMayEditTheLocation) {
    StoreRow(101, 1, 0);
    StoreRow(101, 3, 0);
    TLocationRight plant(QStringLiteral("Plant"), {}, 101, kRightSupervisor, 0);
    TLocationRight yard(QStringLiteral("Yard"), {}, 102, kRightOperator, 0);
    // The list holds plain pointers, so both rights must outlive every Lists object made from it.
    const QList<TLocationRight*> rights{&plant, &yard};
    const struct {
        const char* name;
        bool fullRights;
        const QList<TLocationRight*>* rights;
        bool plantEditable, yardEditable;
    } cases[] = {
        {"full rights", true, nullptr, true, true},
        {"supervisor of the plant, operator in the yard", false, &rights, true, false},
        {"no rights handed", false, nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDataEditorLists lists = Lists(101, c.fullRights, c.rights);
        lists.LoadStored();
        // Missing rights lock a tag but do not hide it: both entries are there in each case. The
        // size is asserted because the next lines index the list.
        ASSERT_EQ(lists.Tags.size(), 2u);
        EXPECT_EQ(lists.Tags[0].Editable, c.plantEditable);
        EXPECT_EQ(lists.Tags[1].Editable, c.yardEditable);
    }
}

QORV_INSTANTIATE_DATABASE_TEST(DataEditorListsTest);

}  // namespace
