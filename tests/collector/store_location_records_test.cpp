// What the collector writes for a station's location besides values: comments, digital
// assets (site pictures, information texts) and the activity log.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "collector/core/activity_log.h"
#include "collector/core/location_comments.h"
#include "collector/core/site_pictures.h"
#include "tests/collector/store_fixture.h"

namespace {

using qorv::testing::StoreTest;

// Each database test here starts with a serial number that has no location yet, so its first write
// must also create one. The files to be stored live in folder_, which is deleted together with the
// fixture.
class LocationRecordsTest : public StoreTest {
protected:
    // The QFile closes, and so flushes, when it leaves scope: the bytes are on disk before the
    // path reaches a store call. The open is checked with EXPECT because ASSERT cannot be used in
    // a function that returns a value.
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = folder_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Several locations can hold an asset of the same name; the row with the lowest ASSETID is
    // returned, or an empty map when there is none.
    QVariantMap Asset(const QString& name) {
        return qorv::testing::FirstRow(
            db,
            QStringLiteral("SELECT * FROM DIGITALASSETS WHERE ASSETNAME='%1' ORDER BY ASSETID").arg(name));
    }

    QTemporaryDir folder_;
};

TEST_P(LocationRecordsTest, ACommentOfTheSameSecondReplacesTheFirst) {
    ASSERT_TRUE(SaveLocationComment(db, 0, "SN1", "One", At(10, 0, 5), "first")) << qPrintable(db->LastError);
    ASSERT_TRUE(SaveLocationComment(db, 0, "SN1", "One", At(10, 0, 5), "second"));
    // One second later is a separate comment, so three saves leave two rows; the text of 300
    // characters is cut to 254.
    ASSERT_TRUE(SaveLocationComment(db, 0, "SN1", "One", At(10, 0, 6), QString(300, QLatin1Char('x'))));
    const int location = Value("SELECT LOCID FROM LOCATIONS WHERE DAQCODE='SN1'").toInt();
    ASSERT_GT(location, 100);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM COMMENTS WHERE LOCID=%1").arg(location)), 2);
    TADOQuery query(db);
    query.SetSQL(
        QStringLiteral("SELECT * FROM COMMENTS WHERE LOCID=%1 ORDER BY TIMEOFCOMMENT").arg(location));
    query.Open();
    EXPECT_EQ(query.FieldByName("COMMENT")->AsString(), "second");
    query.Next();
    EXPECT_EQ(query.FieldByName("COMMENT")->AsString().size(), 254);
}

TEST_P(LocationRecordsTest, AnOlderPictureKeepsTheLastOneButGetsItsHistoryAsset) {
    const QString newer = WriteFile("newer.jpeg", "NEWER");
    const QString older = WriteFile("older.jpeg", "OLDER");
    // Saves a picture under the fixed name of the latest one and again under a name holding its
    // time. The && skips the history copy if the first save fails, so that save must return true
    // for an older picture even though it leaves the last one as it was.
    const auto store = [&](const QString& path, TDateTime time) {
        const QString timeText = FormatDateTime("yyyy/mm/dd hh:nn:ss", time);
        return SaveDigitalAsset(db, 0, "SN2", "Two", kLastSitePictureName, time, "image/jpeg", path, timeText,
                                false) &&
               SaveDigitalAsset(db, 0, "SN2", "Two", SitePictureHistoryName(timeText), time, "image/jpeg",
                                path, timeText, true);
    };
    ASSERT_TRUE(store(newer, At(12, 0))) << qPrintable(db->LastError);
    ASSERT_TRUE(store(older, At(11, 0))) << qPrintable(db->LastError);

    const QVariantMap last = Asset(kLastSitePictureName);
    EXPECT_EQ(last.value("ASSETDATA").toByteArray(), "NEWER");
    EXPECT_EQ(last.value("DESCRIPTION").toString(), "2024/03/01 12:00:00");
    EXPECT_EQ(last.value("DISPLAYMODE").toInt(), 0);
    EXPECT_EQ(last.value("LINKID").toInt(), last.value("ASSETID").toInt());
    const QVariantMap history = Asset("Site picture (2024/03/01 11:00:00)");
    EXPECT_EQ(history.value("ASSETDATA").toByteArray(), "OLDER");
    EXPECT_EQ(history.value("DISPLAYMODE").toInt(), 2);
    EXPECT_EQ(history.value("CONTENTTYPE").toString(), "image/jpeg");
    // One last picture, plus the history assets of 12:00 and 11:00.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIGITALASSETS"), 3);

    // A newer one replaces the last picture at every location of the station that
    // holds its own copy, but not a link to another asset.
    AddLocation(400, 2, "SECOND", "SN2");
    // Asset 50 links to itself, which marks its own copy; asset 51 links to 50. Both are dated
    // 1:00, before the 13:00 picture, and start without ASSETDATA.
    for (const int assetId : {50, 51}) {
        TADOQuery insert(db);
        insert.SetSQL(
            "INSERT INTO DIGITALASSETS (ASSETID, LINKID, LOCID, ASSETNAME, TIMEOFASSET) VALUES "
            "(:id, 50, 400, :name, :ts)");
        SetQueryParam(insert.Parameters, "id", assetId, false, 0);
        SetQueryParam(insert.Parameters, "name", QString::fromLatin1(kLastSitePictureName), false, 0);
        SetQueryParam(insert.Parameters, "ts", At(1, 0), true, 0);
        insert.ExecSQL();
    }
    const QString newest = WriteFile("newest.jpeg", "NEWEST");
    ASSERT_TRUE(store(newest, At(13, 0)));
    EXPECT_EQ(Value("SELECT ASSETDATA FROM DIGITALASSETS WHERE ASSETID=50").toByteArray(), "NEWEST");
    EXPECT_TRUE(Value("SELECT ASSETDATA FROM DIGITALASSETS WHERE ASSETID=51").isNull());
    EXPECT_EQ(Asset(kLastSitePictureName).value("ASSETDATA").toByteArray(), "NEWEST");
}

TEST_P(LocationRecordsTest, AnInformationTextWithoutNameKeepsTheAssetName) {
    // With an empty path there is no file to read: the asset name becomes both the data and the
    // description.
    ASSERT_TRUE(SaveDigitalAsset(db, 0, "SN3", "Three", "RTUINFO", At(9, 0), "text/plain", QString(),
                                 QString(), false));
    const QVariantMap info = Asset("RTUINFO");
    EXPECT_EQ(info.value("DESCRIPTION").toString(), "RTUINFO");
    EXPECT_EQ(info.value("ASSETDATA").toByteArray(), "RTUINFO");
    EXPECT_EQ(info.value("DISPLAYRIGHT").toInt(), 15);
    EXPECT_EQ(info.value("WIDTH").toInt(), 640);
    // A file that cannot be read is a failure, and nothing is written.
    EXPECT_FALSE(SaveDigitalAsset(db, 0, "SN3", "Three", "pic", At(9, 0), "image/jpeg",
                                  folder_.filePath("none"), QString(), false));
    EXPECT_TRUE(db->LastError.contains("Failed to save asset!"));
    EXPECT_TRUE(Asset("pic").isEmpty());
}

TEST_P(LocationRecordsTest, ACallIsLoggedOncePerLocationAndTime) {
    const TDateTime before = Now();
    // Time 0 is logged as the current time; the repeated 8:00 call adds no row, so three calls
    // leave two.
    LogStationActivity(db, 0, "SN4", "Four", 0);
    LogStationActivity(db, 0, "SN4", "Four", At(8, 0));
    LogStationActivity(db, 0, "SN4", "Four", At(8, 0));
    const int location = Value("SELECT LOCID FROM LOCATIONS WHERE DAQCODE='SN4'").toInt();
    EXPECT_EQ(
        Count(QStringLiteral("SELECT COUNT(*) FROM ACTIVITYLOG WHERE ACTIVITYTYPE=1 AND ACTIVITYITEMID=%1")
                  .arg(location)),
        2);
    TADOQuery query(db);
    query.SetSQL("SELECT TIMEOFACTIVITY FROM ACTIVITYLOG ORDER BY TIMEOFACTIVITY DESC");
    query.Open();
    // The newest row is the call with time 0. The 1/86400 of a day is one second of tolerance,
    // enough for a stored time without its fraction of a second.
    EXPECT_GE(query.Fields(0)->AsDateTime(), before - 1.0 / 86400);
    // Type or item 0 writes nothing.
    InsertActivityLog(db, 0, location, At(9, 0));
    InsertActivityLog(db, 1, 0, At(9, 0));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACTIVITYLOG"), 2);
}

TEST(SitePictureNames, StationNamesMayHoldUnderscores) {
    TSitePicture picture;
    // Serial number, date and time are the last three fields and M is the first; what lies
    // between, st_a_b, is the station name. With only 123 between M and the date, no station name
    // is left and parsing fails.
    ASSERT_TRUE(ParseSitePictureName("M_st_a_b_123_240101_120000.000.jpeg", picture));
    EXPECT_EQ(picture.SerialNumber, "123");
    EXPECT_EQ(picture.StationName, "st_a_b");
    EXPECT_EQ(picture.TimeText, "2024/01/01 12:00:00");
    EXPECT_FALSE(ParseSitePictureName("M_123_240101_120000.000.jpeg", picture));
}

// The TEST_P cases run only through this instantiation; the plain TEST above needs no database.
QORV_INSTANTIATE_DATABASE_TEST(LocationRecordsTest);

}  // namespace
