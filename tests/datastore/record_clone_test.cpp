// Cloning rows: new keys, skipped columns, moved schedules, linked pictures, all or
// nothing.
#include <gtest/gtest.h>

#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/record_clone.h"
#include "tests/support/test_database.h"

namespace {

// Runs CloneRecord on small tables and reads the copies back with SQL. A test creates its own
// table on the fixture's db, inserts source rows, clones by key and checks the returned key: the
// new key on success, 0 on failure with the text in db->LastError. The key argument 0 asks for the
// next free key, while another value is taken as given. The schedule test also replaces the
// database clock, since the expected times depend on the current time.
class CloneRecordTest : public qorv::testing::DatabaseTest {
protected:
    QString DateTimeType() const { return IsPostgreSQL() ? "TIMESTAMP" : "DATETIME"; }

    // Gives the first column of the first row, or an invalid QVariant when no row matches. toInt()
    // turns that into 0, so a missing row and a stored 0 look the same to the caller.
    QVariant Value(const QString& sql) {
        TADOQuery query(db);
        query.SetSQL(sql);
        query.Open();
        return query.Eof() ? QVariant() : query.Fields(0)->Value();
    }
    // Reads the field without testing Eof, so the statement has to match a row. The schedule test
    // asserts the returned key first.
    TDateTime DateValue(const QString& sql) {
        TADOQuery query(db);
        query.SetSQL(sql);
        query.Open();
        return query.Fields(0)->AsDateTime();
    }
    // Binds the dates as parameters instead of writing them into the text, so one statement serves
    // both column types of DateTimeType.
    void InsertReport(int id, int periodType, int periodCount, TDateTime start, TDateTime schedule) {
        TADOQuery query(db);
        query.SetSQL(
            "INSERT INTO REPORTS (REPORTID, REPORTNAME, PERIODTYPE, PERIODCNT, STARTTIME, SCHEDULETIME) "
            "VALUES (:id, 'r', :type, :count, :start, :schedule)");
        SetQueryParam(query.Parameters, "id", id, false, 0);
        SetQueryParam(query.Parameters, "type", periodType, false, 0);
        SetQueryParam(query.Parameters, "count", periodCount, false, 0);
        SetQueryParam(query.Parameters, "start", start, true, 0);
        SetQueryParam(query.Parameters, "schedule", schedule, true, 0);
        query.ExecSQL();
    }
};

TEST_P(CloneRecordTest, CopiesTheRowUnderANewKeyWithoutSkippedColumns) {
    // The defaults 7 and 9 differ from what the source row holds (NULL and 3), so a default in the
    // copy cannot be mistaken for a copied value. OFFSET goes through SqlName because it is a
    // reserved name.
    db->Execute(
        "CREATE TABLE LOCATIONS (LOCID INTEGER PRIMARY KEY, LOCNAME VARCHAR(64), LOCCODE VARCHAR(32), "
        "LOCREMARKS VARCHAR(64), PARENTLOCID INTEGER, " +
        SqlName(db->Dialect, "OFFSET") + " FLOAT, MAPCOLOR INTEGER DEFAULT 7, LOCTYPE INTEGER DEFAULT 9)");
    db->Execute("INSERT INTO LOCATIONS (LOCID, LOCNAME, LOCCODE, LOCREMARKS, PARENTLOCID, " +
                SqlName(db->Dialect, "OFFSET") +
                ", MAPCOLOR, LOCTYPE) VALUES (5, 'Site', '', 'x', 2, 1.5, NULL, 3)");

    // LOCIDs below 100 give 101; the extra column takes its value; excluded, NULL and
    // empty columns keep the table's defaults.
    EXPECT_EQ(CloneRecord(db, "LOCATIONS", "LOCID", 5, 0, "PARENTLOCID", 77, "LOCREMARKS;LOCTYPE;"), 101);
    TADOQuery query(db);
    query.SetSQL("SELECT * FROM LOCATIONS WHERE LOCID=101");
    query.Open();
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName("LOCNAME")->AsString(), "Site");
    EXPECT_TRUE(query.FieldByName("LOCCODE")->IsNull());
    EXPECT_TRUE(query.FieldByName("LOCREMARKS")->IsNull());
    EXPECT_EQ(query.FieldByName("PARENTLOCID")->AsInteger(), 77);
    // PostgreSQL folds the unquoted column names of CREATE TABLE to lower case, so these lookups
    // in capitals rely on FieldByName ignoring case.
    EXPECT_DOUBLE_EQ(query.FieldByName("OFFSET")->AsFloat(), 1.5);
    EXPECT_EQ(query.FieldByName("MAPCOLOR")->AsInteger(), 7);
    EXPECT_EQ(query.FieldByName("LOCTYPE")->AsInteger(), 9);
    query.Close();

    // The next clone takes the largest key + 1; a given key is used as it is.
    EXPECT_EQ(CloneRecord(db, "LOCATIONS", "LOCID", 5, 0, "", 0, ""), 102);
    EXPECT_EQ(CloneRecord(db, "LOCATIONS", "LOCID", 5, 500, "", 0, ""), 500);
    // With an empty extra column name the source's own 2 is copied, where the first clone put 77.
    EXPECT_EQ(Value("SELECT PARENTLOCID FROM LOCATIONS WHERE LOCID=500").toInt(), 2);
}

TEST_P(CloneRecordTest, SchedulesOfShortPeriodsMoveIntoTheFuture) {
    db->Execute(
        "CREATE TABLE REPORTS (REPORTID INTEGER PRIMARY KEY, REPORTNAME VARCHAR(64), PERIODTYPE INTEGER, "
        "PERIODCNT INTEGER, STARTTIME " +
        DateTimeType() + ", SCHEDULETIME " + DateTimeType() + ")");
    // Noon on a fixed day, 1530 days and 4 hours after the schedule below, makes the number of
    // steps repeatable.
    const TDateTime now = EncodeDate(2024, 3, 10) + EncodeTime(12, 0, 0);
    db->SetClock([now] { return now; });
    const TDateTime schedule = EncodeDate(2020, 1, 1) + EncodeTime(8, 0, 0);
    // The start lies one day before the schedule, and that distance has to survive the move.
    const TDateTime start = schedule - 1;
    // Period types 1 to 5 with 3 units each: 3 s, 3 min, 3 h, 3 days, 3 weeks.
    const double periods[] = {3 / 86400.0, 3 / 1440.0, 3 / 24.0, 3, 21};
    for (int type = 1; type <= 7; ++type) {
        InsertReport(type, type, 3, start, schedule);
        // Keys from 101 to 107 keep the copies clear of the source rows 1 to 7 in the same table.
        const int copy = CloneRecord(db, "REPORTS", "REPORTID", type, 100 + type, "", 0, "");
        ASSERT_EQ(copy, 100 + type) << db->LastError.toStdString();
        const TDateTime moved =
            DateValue(QStringLiteral("SELECT SCHEDULETIME FROM REPORTS WHERE REPORTID=%1").arg(copy));
        const TDateTime movedStart =
            DateValue(QStringLiteral("SELECT STARTTIME FROM REPORTS WHERE REPORTID=%1").arg(copy));
        if (type <= 5) {
            const double period = periods[type - 1];
            // The tolerance of 1e-6 days is about 0.09 s, far below the shortest period of 3 s.
            EXPECT_GE(moved, now - 1e-6) << type;
            // Together with the lower bound this allows just the first step that is not in the
            // past. For 3 days, 510 steps reach 10 March 08:00, before noon, so step 511 gives 13
            // March 08:00, which is 2 days 20 hours ahead and under one period.
            EXPECT_LT(moved, now + period) << type;
            // The move must be a whole number of periods, not a jump to the current time. With 3 s
            // periods that is about 44 million steps, and 1e-3 of a step is 3 ms.
            const double steps = (moved - schedule) / period;
            EXPECT_NEAR(steps, std::round(steps), 1e-3) << type;
            EXPECT_NEAR(movedStart - start, moved - schedule, 1e-6) << type;
        } else {
            EXPECT_DOUBLE_EQ(moved, schedule) << type;  // months and years keep their times
            EXPECT_DOUBLE_EQ(movedStart, start) << type;
        }
    }
}

TEST_P(CloneRecordTest, SitePicturesLinkToThemselves) {
    db->Execute(
        "CREATE TABLE DIGITALASSETS (ASSETID INTEGER PRIMARY KEY, ASSETNAME VARCHAR(64), LINKID INTEGER)");
    db->Execute("INSERT INTO DIGITALASSETS VALUES (1, 'Site picture (North)', 1)");
    // Like the first row it links to its own id; apart from the ids, the rows differ only in the
    // name.
    db->Execute("INSERT INTO DIGITALASSETS VALUES (2, 'Manual', 2)");
    // The largest key 2 gives 3 here, without the jump to 101 seen for LOCATIONS.
    EXPECT_EQ(CloneRecord(db, "DIGITALASSETS", "ASSETID", 1, 0, "", 0, ""), 3);
    EXPECT_EQ(Value("SELECT LINKID FROM DIGITALASSETS WHERE ASSETID=3").toInt(), 3);
    EXPECT_EQ(CloneRecord(db, "DIGITALASSETS", "ASSETID", 2, 0, "", 0, ""), 4);
    // The copy keeps the source's link 2. Only the copy of the site picture was linked to its own
    // new key.
    EXPECT_EQ(Value("SELECT LINKID FROM DIGITALASSETS WHERE ASSETID=4").toInt(), 2);
}

TEST_P(CloneRecordTest, AFailingRowUndoesTheWholeClone) {
    db->Execute("CREATE TABLE REPORTPARAMS (REPORTID INTEGER, PARNAME VARCHAR(32), PARVALUE VARCHAR(32))");
    // Report 2 already has a 'B', so cloning report 1 to key 2 breaks this index on one child row
    // while 'A' could be inserted.
    db->Execute("CREATE UNIQUE INDEX REPORTPARAMS_KEY ON REPORTPARAMS (REPORTID, PARNAME)");
    db->Execute("INSERT INTO REPORTPARAMS VALUES (1, 'A', 'a')");
    db->Execute("INSERT INTO REPORTPARAMS VALUES (1, 'B', 'b')");
    db->Execute("INSERT INTO REPORTPARAMS VALUES (2, 'B', 'taken')");

    // The second pass starts from the same rows only if the first failure left nothing behind.
    for (const bool callerTransaction : {false, true}) {
        SCOPED_TRACE(callerTransaction);
        if (callerTransaction) {
            db->BeginTrans();
        }
        EXPECT_EQ(CloneRecord(db, "REPORTPARAMS", "REPORTID", 1, 2, "", 0, ""), 0);
        EXPECT_TRUE(db->LastError.startsWith("Operation has failed, Exception:\r\n"))
            << db->LastError.toStdString();
        EXPECT_TRUE(
            db->LastError.contains("\r\nSELECT * FROM REPORTPARAMS WHERE REPORTID=:REPORTID\r\nINSERT INTO "
                                   "REPORTPARAMS"))
            << db->LastError.toStdString();
        // Only the 'taken' row may remain; a count of 2 would mean that a copied 'A' survived.
        // Inside the caller's transaction PostgreSQL would refuse this query too, had the failed
        // insert not been undone separately.
        EXPECT_EQ(Value("SELECT COUNT(*) FROM REPORTPARAMS WHERE REPORTID=2").toInt(), 1);
        if (callerTransaction) {
            // The caller's transaction goes on.
            db->Execute("INSERT INTO REPORTPARAMS VALUES (3, 'C', 'c')");
            db->CommitTrans();
            EXPECT_EQ(Value("SELECT COUNT(*) FROM REPORTPARAMS WHERE REPORTID=3").toInt(), 1);
        }
    }
    // Child rows are all copied under a free key.
    EXPECT_EQ(CloneRecord(db, "REPORTPARAMS", "REPORTID", 1, 9, "", 0, ""), 9);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM REPORTPARAMS WHERE REPORTID=9").toInt(), 2);
}

// Value-parameterised tests run only through an instantiation, so without this line none of the
// cases above would run.
QORV_INSTANTIATE_DATABASE_TEST(CloneRecordTest);

}  // namespace
