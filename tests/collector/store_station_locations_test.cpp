// Station locations from templates: which template a station gets, where the copy goes,
// what is copied and relinked, and that a failed copy leaves nothing behind.
#include <gtest/gtest.h>

#include "collector/core/station_locations.h"
#include "tests/collector/store_fixture.h"

namespace {

using qorv::testing::StoreTest;

class StationLocationsTest : public StoreTest {
protected:
    // TEMPLATES (200) with the templates AB (210, tag 211) and ABC (220, tags 221 and
    // 222, 222 calculated from 221 and from the outside tag 901, with 221 as setpoint).
    void SetUp() override {
        StoreTest::SetUp();
        AddLocation(200, 2, "TEMPLATES");
        AddLocation(210, 200, "AB");
        AddTag(211, 210, "AB_T", "T");
        AddLocation(220, 200, "ABC");
        AddTag(221, 220, "ABC_IN", "IN");
        AddTag(222, 220, "ABC_CALC", "CALC");
        AddLocation(900, 2, "ELSEWHERE");
        AddTag(901, 900, "OUTSIDE", "O");
        Run("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID, ORDERNR) VALUES (222, 221, 1)");
        Run("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID, ORDERNR) VALUES (222, 901, 2)");
        Run("INSERT INTO SETPOINTTAGS (TAGID, SETPOINTTAGID, SETPOINTTYPE) VALUES (222, 221, 1)");
        Run("INSERT INTO DIGITALASSETS (ASSETID, LINKID, LOCID, ASSETNAME) VALUES (5, 5, 220, 'Manual')");
        Run("INSERT INTO CHARTS (CHARTID, LOCID, CHARTNAME) VALUES (6, 220, 'Chart')");
        Run("INSERT INTO CHARTPARAMS (CHARTID, PARNAME, PARTYPE, PARVALUE) VALUES (6, 'TAG', 3, '221')");
    }

    // Codes of the tags at the location, sorted.
    QStringList TagCodes(int locationId) {
        QStringList codes;
        TADOQuery query(db);
        query.SetSQL(
            QStringLiteral("SELECT TAGCODE FROM TAGS WHERE LOCID=%1 ORDER BY TAGCODE").arg(locationId));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            codes << query.Fields(0)->AsString();
        }
        return codes;
    }
    int TagAt(int locationId, const QString& code) {
        return Value(QStringLiteral("SELECT TAGID FROM TAGS WHERE LOCID=%1 AND TAGCODE='%2'")
                         .arg(locationId)
                         .arg(code))
            .toInt();
    }
    int TableCount(const char* table) { return Count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)); }
};

TEST_P(StationLocationsTest, TheLongestMatchingCodeWinsAndTheNameIsTheSecondChance) {
    struct Case {
        const char* code;
        const char* name;
        QStringList tags;
    };
    const Case cases[] = {
        {"XABC1", "one", {"ABC_CALC", "ABC_IN"}},
        {"XAB1", "two", {"AB_T"}},
        {"12345", "site ab", {"AB_T"}},  // the serial number matches nothing, the name does
        {"12346", "plain", {}},          // nothing matches: a plain location
    };
    for (const Case& c : cases) {
        const int id = InsertStationLocation(db, 0, c.code, c.name, 0);
        ASSERT_GT(id, 900) << c.code << ": " << qPrintable(db->LastError);
        EXPECT_EQ(TagCodes(id), c.tags) << c.code;
        const QVariantMap row =
            qorv::testing::FirstRow(db, QStringLiteral("SELECT * FROM LOCATIONS WHERE LOCID=%1").arg(id));
        EXPECT_EQ(row.value("DAQCODE").toString(), c.code);
        EXPECT_EQ(row.value("LOCCODE").toString(), c.code);
        EXPECT_EQ(row.value("LOCNAME").toString(), c.name);
        EXPECT_EQ(row.value("DAQID").toInt(), 0);
        EXPECT_EQ(row.value("PARENTLOCID").toInt(), 2) << c.code;
    }
}

TEST_P(StationLocationsTest, ACopyGoesUnderItsRootAndKeepsItsLinksInsideTheCopy) {
    AddLocation(950, 2, "ROOT-ABC");
    const int id = CreateLocationFromTemplate(db, 220, "ABC", 0, "SN9", "Station nine", 0);
    ASSERT_GT(id, 0) << qPrintable(db->LastError);
    EXPECT_EQ(Value(QStringLiteral("SELECT PARENTLOCID FROM LOCATIONS WHERE LOCID=%1").arg(id)).toInt(), 950);

    const int input = TagAt(id, "ABC_IN");
    const int calc = TagAt(id, "ABC_CALC");
    ASSERT_GT(input, 901);
    ASSERT_GT(calc, 901);
    // An input inside the template points to its copy; one outside keeps pointing outside.
    EXPECT_EQ(
        Ids(QStringLiteral("SELECT INPUTTAGID FROM INPUTTAGS WHERE TAGID=%1 ORDER BY ORDERNR").arg(calc)),
        (QList<int>{input, 901}));
    EXPECT_EQ(Ids(QStringLiteral("SELECT SETPOINTTAGID FROM SETPOINTTAGS WHERE TAGID=%1").arg(calc)),
              (QList<int>{input}));
    // The template itself is untouched.
    EXPECT_EQ(Ids("SELECT INPUTTAGID FROM INPUTTAGS WHERE TAGID=222 ORDER BY ORDERNR"),
              (QList<int>{221, 901}));
    // Each input counts its users: the copied input its copy's calculation, the outside
    // one the template's and the copy's.
    EXPECT_EQ(Value(QStringLiteral("SELECT INPUTREFCNT FROM TAGS WHERE TAGID=%1").arg(input)).toInt(), 1);
    EXPECT_EQ(Value("SELECT INPUTREFCNT FROM TAGS WHERE TAGID=901").toInt(), 2);
    EXPECT_EQ(Value(QStringLiteral("SELECT INPUTREFCNT FROM TAGS WHERE TAGID=%1").arg(calc)).toInt(), 0);

    // Assets and charts with their parameters come along, without their stored files.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DIGITALASSETS WHERE LOCID=%1").arg(id)), 1);
    const int chart = Value(QStringLiteral("SELECT CHARTID FROM CHARTS WHERE LOCID=%1").arg(id)).toInt();
    ASSERT_GT(chart, 6);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM CHARTPARAMS WHERE CHARTID=%1").arg(chart)), 1);
}

TEST_P(StationLocationsTest, AFailingCopyLeavesNothingBehind) {
    // A step that fails (a chart whose parameters cannot be copied) and one that throws
    // in between the copies (the charts cannot be read) both roll the whole copy back.
    for (const char* broken : {"CHARTPARAMS", "CHARTS"}) {
        SCOPED_TRACE(broken);
        const int locations = TableCount("LOCATIONS");
        const int assets = TableCount("DIGITALASSETS");
        const int tags = TableCount("TAGS");
        ASSERT_TRUE(db->BeginTrans());
        Run(QStringLiteral("DROP TABLE %1").arg(broken));

        db->LastError.clear();
        EXPECT_EQ(CreateLocationFromTemplate(db, 220, "ABC", 0, "SN9", "Station nine", 0), 0);
        EXPECT_FALSE(db->LastError.isEmpty());
        EXPECT_EQ(TableCount("LOCATIONS"), locations);
        EXPECT_EQ(TableCount("DIGITALASSETS"), assets);
        EXPECT_EQ(TableCount("TAGS"), tags);
        // A failed template copy does not fall back to a plain location.
        EXPECT_EQ(InsertStationLocation(db, 0, "XABC2", "two", 0), 0);
        EXPECT_EQ(TableCount("LOCATIONS"), locations);
        EXPECT_EQ(db->TransactionDepth(), 1);
        db->RollbackTrans();
    }
}

TEST_P(StationLocationsTest, LocationExistsOnlyAboveTheRoot) {
    EXPECT_EQ(LocationExists(db, 900), 900);
    EXPECT_EQ(LocationExists(db, 901), 2);
    EXPECT_EQ(LocationExists(db, 1), 2);
}

QORV_INSTANTIATE_DATABASE_TEST(StationLocationsTest);

}  // namespace
