// Storing values by device tag: the tag cache, shared device tags, new locations and
// tags with their defaults, and creations that fail and are tried again.
#include <gtest/gtest.h>

#include "collector/core/device_tag_store.h"
#include "tests/collector/store_fixture.h"

namespace {

using qorv::testing::StoreTest;

class DeviceTagStoreTest : public StoreTest {
protected:
    bool Save(const QString& serialNumber, const QString& tag, double value, TDateTime time,
              const QString& unit = QStringLiteral("C"), const QString& parameter = QStringLiteral("TEMP"),
              double rangeMinimum = 0, double lowLimit = 10, double highLimit = 30, double rangeMaximum = 40,
              int rootLocation = 0) {
        return SaveRecordValue(db, serialNumber, QStringLiteral("Station ") + serialNumber, tag,
                               QStringLiteral("Name of ") + tag, time, value, parameter, parameter, unit, 2,
                               rangeMinimum, lowLimit, highLimit, rangeMaximum, false, 1, 0, 0, rootLocation);
    }
};

TEST_P(DeviceTagStoreTest, NothingToStoreWithoutStationAndTag) {
    const int locations = Count("SELECT COUNT(*) FROM LOCATIONS");
    EXPECT_TRUE(Save(QString(), QString(), 1, At(10, 0)));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LOCATIONS"), locations);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TAGS"), 0);
    // The root of the tree, without asking the database.
    EXPECT_EQ(FindLocationId(nullptr, 0, QString(), QStringLiteral("any"), 0), 2);
}

TEST_P(DeviceTagStoreTest, NewStationGetsALocationAndTagsThatTakeTheValues) {
    ASSERT_TRUE(Save("SN1", "T1", 21.5, At(10, 0))) << qPrintable(db->LastError);
    ASSERT_TRUE(Save("SN1", "T1", 22.5, At(10, 1))) << qPrintable(db->LastError);

    const QVariantMap location = qorv::testing::FirstRow(db, "SELECT * FROM LOCATIONS WHERE DAQCODE='SN1'");
    EXPECT_EQ(location.value("LOCID").toInt(), 101);
    EXPECT_EQ(location.value("PARENTLOCID").toInt(), 2);
    EXPECT_EQ(location.value("LOCCODE").toString(), "SN1");
    EXPECT_EQ(location.value("LOCNAME").toString(), "Station SN1");
    EXPECT_EQ(location.value("MAPRIGHT").toInt(), 800);
    EXPECT_EQ(location.value("MAPCOLOR").toInt(), 16777215);

    const QVariantMap tag = qorv::testing::FirstRow(db, "SELECT * FROM TAGS WHERE LOCID=101");
    EXPECT_EQ(tag.value("TAGCODE").toString(), "T1");
    EXPECT_EQ(tag.value("DAQTAG").toString(), "T1");
    EXPECT_EQ(tag.value("TAGNAME").toString(), "Name of T1");
    EXPECT_EQ(tag.value("DECIMALS").toInt(), 2);
    EXPECT_GT(tag.value("PARID").toInt(), 0);
    EXPECT_EQ(MeasurementCount(tag.value("TAGID").toInt()), 2);
    EXPECT_DOUBLE_EQ(Value(QStringLiteral("SELECT MEASUREDVALUE FROM RECENTVALUES WHERE TAGID=%1")
                               .arg(tag.value("TAGID").toInt()))
                         .toDouble(),
                     22.5);
}

TEST_P(DeviceTagStoreTest, NewTagsTakeDirectionDefaultsAndATargetWithinTheirLimits) {
    struct Case {
        const char* tag;
        const char* unit;
        const char* parameter;
        double value;
        int type;
        double loLo, lo, target, hi, hiHi;
    };
    const Case cases[] = {
        // The first value lies between the limits: it is the target.
        {"A", "C", "TEMP", 20, 0, 0, 10, 20, 30, 40},
        // Outside them: the mean of the limits.
        {"B", "C", "TEMP", 35, 0, 0, 10, 20, 30, 40},
        // Directions, by unit or by parameter code, whatever the record's range says.
        {"C", "°", "WIND", 90, 6, 0, 0, 90, 360, 360},
        {"D", "deg", "dirwind", 400, 6, 0, 0, 180, 360, 360},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Save("SN2", c.tag, c.value, At(10, 0), QString::fromUtf8(c.unit), c.parameter))
            << c.tag << ": " << qPrintable(db->LastError);
        const QVariantMap tag =
            qorv::testing::FirstRow(db, QStringLiteral("SELECT * FROM TAGS WHERE DAQTAG='%1'").arg(c.tag));
        EXPECT_EQ(tag.value("TAGTYPE").toInt(), c.type) << c.tag;
        EXPECT_DOUBLE_EQ(tag.value("MINRANGE").toDouble(), c.loLo) << c.tag;
        EXPECT_DOUBLE_EQ(tag.value("LOLOLIM").toDouble(), c.loLo) << c.tag;
        EXPECT_DOUBLE_EQ(tag.value("LOLIM").toDouble(), c.lo) << c.tag;
        EXPECT_DOUBLE_EQ(tag.value("TARGET").toDouble(), c.target) << c.tag;
        EXPECT_DOUBLE_EQ(tag.value("HILIM").toDouble(), c.hi) << c.tag;
        EXPECT_DOUBLE_EQ(tag.value("HIHILIM").toDouble(), c.hiHi) << c.tag;
        EXPECT_DOUBLE_EQ(tag.value("MAXRANGE").toDouble(), c.hiHi) << c.tag;
    }
}

TEST_P(DeviceTagStoreTest, TagsSharingADeviceTagEachTakeEveryValueInTagIdOrder) {
    AddLocation(300, 2, "SN3", "SN3");
    AddTag(305, 300, "SECOND", "TEMP");
    AddTag(303, 300, "FIRST", "TEMP");
    ASSERT_TRUE(Save("SN3", "TEMP", 1, At(10, 0)));
    ASSERT_TRUE(Save("SN3", "TEMP", 2, At(10, 1)));
    EXPECT_EQ(MeasurementCount(303), 2);
    EXPECT_EQ(MeasurementCount(305), 2);
    // One lookup per station and device tag, kept in TAGID order.
    const TTagSpeeder* entry = db->TagSpeeders.Find(DeviceTagKey(0, "SN3", "TEMP"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->TagIds, (QList<int>{303, 305}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TAGS"), 2);

    // The first tag that refuses the value stops the loop; the record fails.
    Run("DELETE FROM TAGS WHERE TAGID=303");
    db->FreeInsertSpeeders();
    EXPECT_FALSE(Save("SN3", "TEMP", 3, At(10, 2)));
    EXPECT_EQ(MeasurementCount(305), 2);
}

TEST_P(DeviceTagStoreTest, AFailedCreationIsNotCachedAndIsTriedAgain) {
    // A template that matches the station but cannot be copied: no location, no tag.
    AddLocation(200, 2, "TEMPLATES");
    AddLocation(201, 200, "BAD");
    Run("INSERT INTO CHARTS (CHARTID, LOCID, CHARTNAME) VALUES (7, 201, 'c')");
    Run("DROP TABLE CHARTPARAMS");

    EXPECT_FALSE(Save("XBAD1", "T", 5, At(10, 0)));
    EXPECT_FALSE(db->LastError.isEmpty());
    EXPECT_EQ(db->TagSpeeders.Find(DeviceTagKey(0, "XBAD1", "T")), nullptr);
    EXPECT_FALSE(Save("XBAD1", "T", 5, At(10, 0)));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LOCATIONS WHERE DAQCODE='XBAD1'"), 0);

    // Once the cause is gone, the same record is stored for real.
    Run("DELETE FROM CHARTS");
    ASSERT_TRUE(Save("XBAD1", "T", 5, At(10, 0))) << qPrintable(db->LastError);
    const int tagId = Value("SELECT TAGID FROM TAGS WHERE DAQTAG='T'").toInt();
    EXPECT_EQ(MeasurementCount(tagId), 1);
}

TEST_P(DeviceTagStoreTest, FindLocationIdFindsTheLowestOrMakesOne) {
    AddLocation(150, 2, "B", "SN4");
    AddLocation(140, 2, "A", "SN4");
    EXPECT_EQ(FindLocationId(db, 0, "SN4", "x", 0), 140);
    // A root location that exists and is above 2 takes the new station.
    AddLocation(160, 2, "ROOTS");
    EXPECT_EQ(FindLocationId(db, 0, "SN5", "Five", 160), 161);
    EXPECT_EQ(Value("SELECT PARENTLOCID FROM LOCATIONS WHERE LOCID=161").toInt(), 160);
    // One that does not exist means the root of the tree.
    EXPECT_EQ(FindLocationId(db, 0, "SN6", "Six", 999), 162);
    EXPECT_EQ(Value("SELECT PARENTLOCID FROM LOCATIONS WHERE LOCID=162").toInt(), 2);
}

QORV_INSTANTIATE_DATABASE_TEST(DeviceTagStoreTest);

}  // namespace
