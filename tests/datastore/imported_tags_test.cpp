/*
 * Checks how imported tags and parameters become rows of TAGS and PARAMS. A test calls
 * InsertImportedTag, InsertParameter or GetParameterId on a freshly prepared pair of tables, takes
 * the returned id and reads the row back to compare its columns. An id above 0 means the row
 * exists, and 0 means failure, with the reason left in LastError. The expected ids depend on the
 * order of the calls inside a test, because a new row gets a number above the highest one present.
 * One test adds a second connection on its own thread to make two writers compete for the same id.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "datastore/values/imported_tags.h"
#include "datastore/schema/schema_params_units.h"
#include "datastore/schema/schema_tags.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/support/test_database.h"

namespace {

using qorv::testing::DatabaseTest;
using qorv::testing::FirstRow;
using qorv::testing::Scalar;

class ImportedTagsTest : public DatabaseTest {
protected:
    // The base SetUp has to come first, since both table checks work on db. A failed ASSERT here
    // keeps the test body from running against missing tables. After CheckParamsTable, PARAMS
    // already holds seven rows, which is why the parameter tests expect 8 as the first new id.
    void SetUp() override {
        DatabaseTest::SetUp();
        ASSERT_TRUE(CheckParamsTable(db)) << qPrintable(db->LastError);
        ASSERT_TRUE(CheckTagsTable(db)) << qPrintable(db->LastError);
    }

    // A tag with the given code and limits; the other arguments fixed.
    int Insert(const QString& code, double target, double lowerBound, double lowLimit, double highLimit,
               double upperBound, int tagType = 0, int logFlags = 0,
               const QString& daqTag = QStringLiteral("CH1")) {
        // Every tag inserted here has location 101, parameter 2, two decimals, factor 1.5 and
        // offset -0.5. The limits go in from the outside in: lower bound, low limit, high limit,
        // upper bound.
        return InsertImportedTag(db, 101, daqTag, code, QStringLiteral("name"), 2, tagType, 2, target,
                                 lowerBound, lowLimit, highLimit, upperBound, 1.5, -0.5, logFlags);
    }

    // Returns the whole row keyed by column name, so a NULL column can still be told from a 0 or
    // an empty text.
    QVariantMap Tag(int tagId) {
        return FirstRow(db, QStringLiteral("SELECT * FROM TAGS WHERE TAGID=%1").arg(tagId));
    }

    // The table name is put into the SQL text, so pass literals.
    int Count(const QString& table) {
        return Scalar(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
    }
};

// Each outer bound fills two columns: -10 becomes both MINRANGE and LOLOLIM, and 110 becomes both
// HIHILIM and MAXRANGE. The inner limits 0 and 100 go to LOLIM and HILIM.
TEST_P(ImportedTagsTest, NewTagGetsTheDefaults) {
    const int tagId =
        InsertImportedTag(db, 101, QStringLiteral("station/ch1"), QStringLiteral("T1"),
                          QString(40, QLatin1Char('n')), 2, 3, 2, 50, -10, 0, 100, 110, 1.5, -0.5, 4);
    ASSERT_EQ(tagId, 1) << qPrintable(db->LastError);
    const QVariantMap row = Tag(1);
    const struct {
        const char* column;
        QVariant expected;
    } columns[] = {
        {"LOCID", 101},    {"ORDERNR", 1},         {"TAGCODE", "T1"},   {"PARID", 2},
        {"TAGTYPE", 3},    {"DISPLAYRIGHT", 4080}, {"DECIMALS", 2},     {"TIMELIM", 0},
        {"TIMEALARM", -1}, {"LOLOALARM", -1},      {"LOALARM", -1},     {"HIALARM", -1},
        {"HIHIALARM", -1}, {"MINRANGE", -10},      {"LOLOLIM", -10},    {"LOLIM", 0},
        {"TARGET", 50},    {"HILIM", 100},         {"HIHILIM", 110},    {"MAXRANGE", 110},
        {"HYS", 0},        {"LOGFLAGS", 4},        {"MEDIANSPAN", 100}, {"DAQTAG", "station/ch1"},
        {"FACTOR", 1.5},   {"OFFSET", -0.5},       {"CNVTABLEID", 0},
    };
    for (const auto& c : columns) {
        const QVariant actual = row.value(QString::fromLatin1(c.column));
        if (c.expected.typeId() == QMetaType::QString)
            EXPECT_EQ(actual.toString(), c.expected.toString()) << c.column;
        else
            EXPECT_DOUBLE_EQ(actual.toDouble(), c.expected.toDouble()) << c.column;
    }
    // The name went in with 40 characters and is cut to 32.
    EXPECT_EQ(row.value(QStringLiteral("TAGNAME")).toString(), QString(32, QLatin1Char('n')));
    EXPECT_TRUE(row.value(QStringLiteral("MODIFICATIONFLAGS")).isNull());
    EXPECT_TRUE(row.value(QStringLiteral("NAMETABLEID")).isNull());

    // The next tag takes the next id.
    EXPECT_EQ(Insert(QStringLiteral("T2"), 5, 0, 0, 10, 10), 2);
}

// The long words count inside a longer code and in mixed case, as in GPS_LATITUDE and Latitude.
// The short forms count as the whole code in capitals: LAT matches, while lat and LATX keep the
// given type 5 and range 0 to 100.
TEST_P(ImportedTagsTest, LatitudeAndLongitudeCodesSetTypeAndRange) {
    struct {
        const char* code;
        int type;
        double low;   // MINRANGE, LOLOLIM, LOLIM
        double high;  // HILIM, HIHILIM, MAXRANGE
    } cases[] = {
        {"GPS_LATITUDE", 7, -90, 90}, {"Latitude", 7, -90, 90}, {"LAT", 7, -90, 90},
        {"lat", 5, 0, 100},           {"LATX", 5, 0, 100},      {"pos_longitude", 8, -180, 180},
        {"LON", 8, -180, 180},        {"Lon", 5, 0, 100},
    };
    for (const auto& c : cases) {
        // The range 0 to 100 is the default that an angle tag replaces, and type 5 differs from 7
        // and 8, so a tag left alone can be recognised.
        const int tagId = Insert(QString::fromLatin1(c.code), 50, 0, 0, 100, 100, 5);
        ASSERT_GT(tagId, 0) << qPrintable(db->LastError);
        const QVariantMap row = Tag(tagId);
        EXPECT_EQ(row.value(QStringLiteral("TAGTYPE")).toInt(), c.type) << c.code;
        for (const char* column : {"MINRANGE", "LOLOLIM", "LOLIM"})
            EXPECT_EQ(row.value(QString::fromLatin1(column)).toDouble(), c.low) << c.code << " " << column;
        for (const char* column : {"HILIM", "HIHILIM", "MAXRANGE"})
            EXPECT_EQ(row.value(QString::fromLatin1(column)).toDouble(), c.high) << c.code << " " << column;
        // 50 lies within 0 to 100, -90 to 90 and -180 to 180, so the target stays the same in
        // every case.
        EXPECT_EQ(row.value(QStringLiteral("TARGET")).toDouble(), 50) << c.code;
    }
    // Only the default range moves: a given range stays.
    const QVariantMap row = Tag(Insert(QStringLiteral("LATITUDE"), 50, -30, -20, 100, 110));
    EXPECT_EQ(row.value(QStringLiteral("LOLIM")).toDouble(), -20);
    EXPECT_EQ(row.value(QStringLiteral("HILIM")).toDouble(), 100);
}

TEST_P(ImportedTagsTest, TargetOutsideTheLimitsBecomesTheirMiddle) {
    struct {
        double target;
        double expected;
    } cases[] = {{150, 15}, {5, 15}, {10, 10}, {20, 20}, {std::nan(""), 15}};
    // The inner limits 10 and 20 decide, not the bounds 0 and 30: a target of 5 is within the
    // bounds but still becomes (10 + 20) / 2 = 15. Targets exactly on a limit stay. NaN compares
    // false with everything, so a plain check for below or above would let it through.
    for (const auto& c : cases) {
        const int tagId = Insert(QStringLiteral("T"), c.target, 0, 10, 20, 30);
        EXPECT_EQ(Tag(tagId).value(QStringLiteral("TARGET")).toDouble(), c.expected) << c.target;
    }
    // The middle of the angle limits for a latitude tag.
    EXPECT_EQ(
        Tag(Insert(QStringLiteral("LAT"), 120, 0, 0, 100, 100)).value(QStringLiteral("TARGET")).toDouble(),
        0);
}

TEST_P(ImportedTagsTest, DisplayRightDaqTagAndMissingIds) {
    // Log flag 1 narrows DISPLAYRIGHT to 240. Flag 2 here and flag 4 in the defaults test leave it
    // at 4080.
    EXPECT_EQ(
        Tag(Insert(QStringLiteral("A"), 0, 0, 0, 1, 1, 0, 1)).value(QStringLiteral("DISPLAYRIGHT")).toInt(),
        240);
    EXPECT_EQ(
        Tag(Insert(QStringLiteral("B"), 0, 0, 0, 1, 1, 0, 2)).value(QStringLiteral("DISPLAYRIGHT")).toInt(),
        4080);
    // A tag without a DAQ tag gets NULL, not an empty text.
    EXPECT_TRUE(Tag(Insert(QStringLiteral("C"), 0, 0, 0, 1, 1, 0, 0, QString()))
                    .value(QStringLiteral("DAQTAG"))
                    .isNull());
    // A DAQ tag of 300 characters is cut to 254.
    EXPECT_EQ(Tag(Insert(QStringLiteral("D"), 0, 0, 0, 1, 1, 0, 0, QString(300, QLatin1Char('d'))))
                  .value(QStringLiteral("DAQTAG"))
                  .toString()
                  .size(),
              254);

    // Counted first, because a refused insert must leave no row behind as well as return 0.
    const int before = Count(QStringLiteral("TAGS"));
    EXPECT_EQ(InsertImportedTag(db, 0, QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("X"), 0, 0, 0,
                                0, 0, 0, 1, 1, 1, 0, 0),
              0);
    EXPECT_EQ(Count(QStringLiteral("TAGS")), before);
    // One of the two ids is enough.
    EXPECT_GT(InsertImportedTag(db, 0, QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("X"), 3, 0, 0,
                                0, 0, 0, 1, 1, 1, 0, 0),
              0);
}

// The writer thread finds 1 as the highest committed id and goes for 2, which the open transaction
// already holds. Once that commits, the writer must move on to 3 instead of failing or overwriting
// the other row.
TEST_P(ImportedTagsTest, AnIdTakenMeanwhileMovesToTheNext) {
    ASSERT_EQ(Insert(QStringLiteral("T1"), 0, 0, 0, 1, 1), 1);
    // Another writer holds id 2, not yet committed, while a second one inserts.
    ASSERT_TRUE(db->BeginTrans());
    db->Execute(QStringLiteral("INSERT INTO TAGS (TAGID, TAGCODE) VALUES (2, 'other')"));
    int newId = -1;
    QString error;
    std::thread writer([&] {
        // The thread opens a connection of its own, since db is in the middle of a transaction on
        // the main thread.
        std::unique_ptr<TVardelDatabase> connection = testDatabase->Connect();
        newId = InsertImportedTag(connection.get(), 101, QStringLiteral("CH2"), QStringLiteral("T2"),
                                  QStringLiteral("name"), 2, 0, 2, 0, 0, 0, 1, 1, 1, 0, 0);
        error = connection->LastError;
    });
    // Committing before the writer is blocked would let it see id 2 as taken from the start, and
    // the collision would not be tested.
    qorv::testing::WaitForBlockedConnection(*testDatabase);
    ASSERT_TRUE(db->CommitTrans());
    // newId and error are plain variables written by the thread, so they may be read after the
    // join and not before.
    writer.join();
    EXPECT_EQ(newId, 3) << qPrintable(error);
    EXPECT_EQ(Tag(2).value(QStringLiteral("TAGCODE")).toString(), QStringLiteral("other"));
    EXPECT_EQ(Tag(3).value(QStringLiteral("TAGCODE")).toString(), QStringLiteral("T2"));
    // ORDERNR moves along with the id. The other row was inserted without an ORDERNR, so 3 cannot
    // come from counting order numbers.
    EXPECT_EQ(Tag(3).value(QStringLiteral("ORDERNR")).toInt(), 3);
}

TEST_P(ImportedTagsTest, FailureIsReportedWithTheDaqTag) {
    // Without the table the insert is bound to fail, on any database.
    db->Execute(QStringLiteral("DROP TABLE TAGS"));
    EXPECT_EQ(Insert(QStringLiteral("T1"), 0, 0, 0, 1, 1, 0, 0, QStringLiteral("CH9")), 0);
    EXPECT_TRUE(db->LastError.contains(QStringLiteral(" Failed to insert new tag CH9! Exception: ")))
        << qPrintable(db->LastError);
}

TEST_P(ImportedTagsTest, GetParameterIdCreatesOnceThenFinds) {
    const int first =
        GetParameterId(db, QStringLiteral("FLOW2"), QStringLiteral("Flow 2"), QStringLiteral("l/s"));
    EXPECT_EQ(first, 8) << qPrintable(db->LastError);
    // A known code gives back its id and ignores the new name and unit, so an import cannot rename
    // an existing parameter.
    EXPECT_EQ(GetParameterId(db, QStringLiteral("FLOW2"), QStringLiteral("other"), QStringLiteral("x")),
              first);
    EXPECT_EQ(Count(QStringLiteral("PARAMS")), 8);
    const QVariantMap row = FirstRow(db, QStringLiteral("SELECT * FROM PARAMS WHERE PARID=8"));
    EXPECT_EQ(row.value(QStringLiteral("PARNAME")).toString(), QStringLiteral("Flow 2"));
    EXPECT_EQ(row.value(QStringLiteral("UNIT")).toString(), QStringLiteral("l/s"));
    EXPECT_TRUE(row.value(QStringLiteral("DISPFACTOR")).isNull());

    // An empty code finds GENERAL, and creates it only when it is missing.
    EXPECT_EQ(GetParameterId(db, QString(), QStringLiteral("mine"), QStringLiteral("u")), 1);
    db->Execute(QStringLiteral("DELETE FROM PARAMS WHERE PARCODE='GENERAL'"));
    // The next id is 9 although 1 has become free: ids continue above the highest, here 8.
    EXPECT_EQ(GetParameterId(db, QString(), QStringLiteral("mine"), QStringLiteral("u")), 9);
    const QVariantMap general = FirstRow(db, QStringLiteral("SELECT * FROM PARAMS WHERE PARID=9"));
    EXPECT_EQ(general.value(QStringLiteral("PARCODE")).toString(), QStringLiteral("GENERAL"));
    EXPECT_EQ(general.value(QStringLiteral("PARNAME")).toString(), QStringLiteral("mine"));

    // Codes compare by their first 32 characters.
    const QString longCode = QString(40, QLatin1Char('c'));
    // The code is stored cut to 32 characters. A search for all 40 would miss that row and add
    // another one at each import, so both sides have to be cut alike.
    const int longId = GetParameterId(db, longCode, QString(), QString());
    EXPECT_EQ(GetParameterId(db, longCode.left(32), QString(), QString()), longId);
}

TEST_P(ImportedTagsTest, InsertParameterDefaultsAndFailure) {
    // An empty name becomes General Number, and a unit of 40 characters is cut to 32.
    const int parId = InsertParameter(db, QStringLiteral("P"), QString(), QString(40, QLatin1Char('u')));
    EXPECT_EQ(parId, 8);
    const QVariantMap row = FirstRow(db, QStringLiteral("SELECT * FROM PARAMS WHERE PARID=8"));
    EXPECT_EQ(row.value(QStringLiteral("PARNAME")).toString(), QStringLiteral("General Number"));
    EXPECT_EQ(row.value(QStringLiteral("UNIT")).toString(), QString(32, QLatin1Char('u')));

    // Shown as stored when asked for (the import of another database).
    const QVariantMap shown = FirstRow(
        db, QStringLiteral("SELECT * FROM PARAMS WHERE PARID=%1")
                .arg(InsertParameter(db, QStringLiteral("Q"), QString(), QStringLiteral("kg"), true)));
    EXPECT_EQ(shown.value(QStringLiteral("DISPFACTOR")).toDouble(), 1.0);
    EXPECT_EQ(shown.value(QStringLiteral("DISPOFFSET")).toDouble(), 0.0);
    EXPECT_EQ(shown.value(QStringLiteral("DISPUNIT")).toString(), QStringLiteral("kg"));
    // The first parameter was inserted without the last argument, so its display columns stay
    // NULL.
    EXPECT_TRUE(row.value(QStringLiteral("DISPFACTOR")).isNull());

    db->Execute(QStringLiteral("DROP TABLE PARAMS"));
    EXPECT_EQ(InsertParameter(db, QStringLiteral("P"), QString(), QString()), 0);
    EXPECT_TRUE(db->LastError.contains(QStringLiteral(" Failed to insert new parameter! Exception: ")));
    // The look-up fails before any insert is tried, and reports a message of its own.
    EXPECT_EQ(GetParameterId(db, QStringLiteral("P"), QString(), QString()), 0);
    EXPECT_TRUE(db->LastError.contains(QStringLiteral(" Failed to get parameter ID! Exception: ")));
}

// The TEST_P bodies above run through this instantiation, so it must stay in step with the
// fixture's name.
QORV_INSTANTIATE_DATABASE_TEST(ImportedTagsTest);

}  // namespace
