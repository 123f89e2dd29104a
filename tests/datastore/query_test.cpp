// Statements on both databases: named parameters, date-times, dialect differences and
// transactions.
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <cstring>
#include <limits>

#include "datastore/sql/dialect.h"
#include "datastore/sql/new_id.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/common/text_stream.h"
#include "tests/support/summer_time_zone.h"
#include "tests/support/test_database.h"

namespace {

// Gives each test a table of measurements and short helpers to fill and count it. Column types and
// the reserved column name are chosen by database, so the same test bodies run on PostgreSQL and
// SQLite.
class QueryTest : public qorv::testing::DatabaseTest {
protected:
    // PostgreSQL has no DATETIME type. On SQLite the declared name helps to tell that a column
    // holds date-times.
    QString DateTimeType() const { return IsPostgreSQL() ? "TIMESTAMP" : "DATETIME"; }
    QString BlobType() const { return IsPostgreSQL() ? "BYTEA" : "BLOB"; }

    // OFFSET is a reserved word in PostgreSQL, so its name goes through SqlName here and in each
    // statement that uses it.
    void CreateValues() {
        db->Execute("CREATE TABLE MEASUREMENTS (TAGID INTEGER, TIMEOFMEASUREMENT " + DateTimeType() +
                    ", MEASUREDVALUE FLOAT, NOTE VARCHAR(50), " + SqlName(db->Dialect, "OFFSET") +
                    " INTEGER)");
    }
    void InsertValue(int tagId, TDateTime time, double value, const QString& note) {
        TADOQuery* query = NewQuery(db, false);
        // The last column is filled from :tagid, which is the same parameter as :tagId because
        // case is ignored. OFFSET therefore always equals the tag number, and a later test relies
        // on that.
        query->SetSQL("INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE, NOTE, " +
                      SqlName(db->Dialect, "OFFSET") + ") VALUES (:tagId, :time, :value, :note, :tagid)");
        SetQueryParam(query->Parameters, "TAGID", tagId, false, 0);
        // The true marks the value as a date-time; without it the double would be bound as a plain
        // number.
        SetQueryParam(query->Parameters, "time", time, true, 0);
        SetQueryParam(query->Parameters, "value", value, false, 0);
        SetQueryParam(query->Parameters, "note", note, false, 0);
        EXPECT_EQ(query->ExecSQL(), 1);
        FreeQuery(db, query);
    }
    // Uses a query of its own on the shared connection, so it also serves as a check that the
    // connection still works after an error or an unfinished reading.
    int Count(const QString& sql) {
        TADOQuery query(db);
        query.SetSQL(sql);
        query.Open();
        return query.Fields(0)->AsInteger();
    }
};

// The stored date-time texts and what else a column may hold: what reads as a date,
// with which day count, and what does not (then a plain number still reads as one).
TEST(DateTimeTextTest, StoredFormsReadAndOthersDoNot) {
    // Days are counted from 30 December 1899, which makes 1 January 2025 day 45658.
    const double day = 45658;  // 2025-01-01
    const struct {
        const char* text;
        // This is about the shape alone: "2025-02-30" looks like a date but names no real day, so
        // it does not read. The plain number "45658.5" is the opposite case.
        bool looksLikeDate;
        bool reads;
        // Fractions of a second are rounded to milliseconds: .123456 becomes .123, and
        // 23:59:59.9996 becomes midnight of the next day, 86400 seconds after the start.
        double days;
    } cases[] = {
        {"2025-01-01 00:00:00.000", true, true, day},
        {"2025-01-01 12:30:15.250", true, true, day + (12 * 3600 + 30 * 60 + 15.25) / 86400},
        {"2025-1-1T6:05", true, true, day + (6 * 60 + 5) / 1440.0},
        {"  2025-01-01  ", true, true, day},
        {"2025-01-01 23:59:59.9996", true, true, day + (86399 + 1.0) / 86400},
        {"2025-01-01 10:00:05.123456", true, true, day + (36005.123) / 86400},
        {"2025-02-30", true, false, 0},
        {"2025-01-01 24:00", true, false, 0},
        {"2025-01-01 10:00:5", false, false, 0},
        {"2025-01-01 10:00:05.", false, false, 0},
        {"2025-01-01 10:00:05.1234567", false, false, 0},
        {"2025-01-01T", false, false, 0},
        {"2025-001-01", false, false, 0},
        {"20250-01-01", false, false, 0},
        {"2025-01-01 100:00", false, false, 0},
        {"45658.5", false, true, 45658.5},
        {"", false, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LooksLikeDateTimeText(QString::fromLatin1(c.text)), c.looksLikeDate) << c.text;
        TDateTime read = 0;
        EXPECT_EQ(DateTimeFromDatabase(QVariant(QString::fromLatin1(c.text)), read), c.reads) << c.text;
        // A tolerance of 1e-9 days is about 0.09 ms, small enough to tell .123456 from the
        // expected .123.
        if (c.reads) EXPECT_NEAR(read, c.days, 1e-9) << c.text;
        // Read from the bytes a database hands over: the date forms alone.
        TDateTime fromBytes = 0;
        // The length is passed along with the bytes. A bare number is refused here, though the
        // reading from a QVariant accepts it.
        EXPECT_EQ(DateTimeFromStoredText(c.text, static_cast<qsizetype>(strlen(c.text)), fromBytes),
                  c.reads && c.looksLikeDate)
            << c.text;
        if (c.reads && c.looksLikeDate) EXPECT_EQ(fromBytes, read) << c.text;
    }
}

TEST_P(QueryTest, NamedParametersIgnoreCaseLiteralsAndCasts) {
    TADOQuery* query = NewQuery(db, true);
    EXPECT_EQ(query->CommandTimeout, 60);
    // The markers inside the literal, the quoted name and both comments are not parameters, nor is
    // the 30 in 12:30. Only :A and :a remain, and they are one parameter, so the value 21 gives 21
    // * 2 + 21 - 21 = 42.
    query->SetSQL(
        "SELECT :A * 2 + :a - :a AS twice, ':a' AS literal, \":b\" AS name /* :c */ -- :d 12:30\n"
        "FROM (SELECT 1 AS \":b\") t");
    ASSERT_EQ(query->Parameters.Count(), 1);
    SetQueryParam(query->Parameters, "a", 21, false, 0);
    query->Open();
    ASSERT_FALSE(query->Eof());
    EXPECT_EQ(query->FieldByName("TWICE")->AsInteger(), 42);
    EXPECT_EQ(query->FieldByName("literal")->AsString(), ":a");
    // A missing column gives a null pointer from FindField but an exception from FieldByName, so
    // callers pick the one that suits them.
    EXPECT_EQ(query->FindField("missing"), nullptr);
    EXPECT_THROW(query->FieldByName("missing"), EDatabaseError);
    query->Next();
    EXPECT_TRUE(query->Eof());
    FreeQuery(db, query);
}

TEST_P(QueryTest, DateTimesCompareAndSortAsDatesInUsersSql) {
    CreateValues();
    const TDateTime day = EncodeDate(2011, 5, 17);
    // The rows go in out of order, b before a, so that the ordered reading below proves the
    // sorting.
    InsertValue(1, day + EncodeTime(13, 20, 0, 500), 1.5, "b");
    InsertValue(1, day + EncodeTime(9, 5, 0), 2.5, "a");
    InsertValue(1, EncodeDate(2011, 12, 31) + EncodeTime(23, 59, 59, 999), 3.5, "c");

    // A literal date in a user's own statement compares with the stored values.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TIMEOFMEASUREMENT >= '2011-05-17 10:00:00'"), 2);

    TADOQuery query(db);
    query.SetSQL(
        "SELECT TIMEOFMEASUREMENT, NOTE FROM MEASUREMENTS WHERE TIMEOFMEASUREMENT BETWEEN :from AND :to "
        "ORDER BY TIMEOFMEASUREMENT");
    SetQueryParam(query.Parameters, "from", day, true, 0);
    SetQueryParam(query.Parameters, "to", EncodeDate(2012, 1, 1), true, 0);
    query.Open();
    // SQLite has no date-time storage type of its own, yet the field must be reported as one there
    // too.
    EXPECT_EQ(query.FieldByName("TIMEOFMEASUREMENT")->DataType(), ftDateTime);
    QStringList seen;
    for (; !query.Eof(); query.Next()) {
        seen << DateTimeToSqlText(query.FieldByName("TIMEOFMEASUREMENT")->AsDateTime()) +
                    query.FieldByName("NOTE")->AsString();
    }
    // The milliseconds .500 and .999 have to survive the trip into the database and back.
    EXPECT_EQ(seen, QStringList({"2011-05-17 09:05:00.000a", "2011-05-17 13:20:00.500b",
                                 "2011-12-31 23:59:59.999c"}));
    EXPECT_EQ(query.RecordCount(), 3);
    // Going back works after the end has been reached, since this query was not set to read
    // forward only.
    query.First();
    EXPECT_DOUBLE_EQ(query.Fields(0)->AsFloat(), day + EncodeTime(9, 5, 0));
}

// The first and last storable times go in and come back; a day count beyond them (or not
// finite) is refused before anything is written, never turned into a text no reader takes.
TEST_P(QueryTest, OnlyTimesThatReadBackAreStored) {
    CreateValues();
    const TDateTime first = EncodeDate(1, 1, 1);
    const TDateTime last = EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999);
    // Each tag number keeps its row in place, as the reading below sorts by TAGID and not by the
    // time under test.
    InsertValue(1, first, 1, "first");
    InsertValue(2, last, 2, "last");
    TADOQuery query(db);
    query.SetSQL("SELECT TIMEOFMEASUREMENT FROM MEASUREMENTS ORDER BY TAGID");
    query.Open();
    EXPECT_EQ(DateTimeToSqlText(query.Fields(0)->AsDateTime()), "0001-01-01 00:00:00.000");
    query.Next();
    EXPECT_EQ(DateTimeToSqlText(query.Fields(0)->AsDateTime()), "9999-12-31 23:59:59.999");
    query.Close();

    // Finite values just outside matter most: 0.0000001 days is about 9 ms, and the last entry
    // lies only 0.6 ms past the final storable millisecond, so rounding it would lead into the
    // year 10000.
    const double unstorable[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), 1e300, -1e300, first - 0.0000001,
                                 last + 0.0000001, EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999) + 0.6 / 86400000};
    for (const double value : unstorable) {
        EXPECT_FALSE(IsStorableDateTime(value)) << value;
        // An empty text is how the conversion reports a day count that it cannot express.
        EXPECT_EQ(DateTimeToSqlText(value), "") << value;
        TADOQuery insert(db);
        insert.SetSQL("INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT) VALUES (3, :time)");
        insert.Parameters[0].DataType = ftDateTime;
        // Type and value are set on the parameter directly, so the refusal has to come from
        // running the statement.
        insert.Parameters[0].Value = value;
        EXPECT_THROW(insert.ExecSQL(), EDatabaseError) << value;
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=3"), 0);
}

TEST_P(QueryTest, ReservedColumnNamesAndCaseInsensitiveLike) {
    CreateValues();
    InsertValue(4, 1, 1, "Mixed Case");
    TADOQuery query(db);
    // A plain LIKE is case-sensitive in PostgreSQL, so the condition is built by dialect to let
    // "mixed%" find "Mixed Case".
    query.SetSQL("SELECT " + SqlName(db->Dialect, "OFFSET") + " FROM MEASUREMENTS WHERE " +
                 CaseInsensitiveLike(db->Dialect, "NOTE", ":pattern"));
    SetQueryParam(query.Parameters, "pattern", "mixed%", false, 0);
    query.Open();
    ASSERT_FALSE(query.Eof());
    // The field is found by its bare name in lower case, even if the statement had to quote it.
    // The 4 is the tag number that InsertValue also stores in OFFSET.
    EXPECT_EQ(query.FieldByName("offset")->AsInteger(), 4);
    EXPECT_EQ(SqlName(db->Dialect, "TAGID"), "TAGID");
}

TEST_P(QueryTest, BlobsAndNullsRoundTrip) {
    db->Execute("CREATE TABLE ASSETS (ID INTEGER, DATA " + BlobType() + ", NAME VARCHAR(20))");
    QByteArray bytes;
    // All 256 byte values are used, so a stop at byte 0 or a wrong conversion as text would change
    // the result.
    for (int i = 0; i < 256; ++i) {
        bytes.append(static_cast<char>(i));
    }
    TTextStream stream;
    stream.Write(bytes);
    TADOQuery query(db);
    // The :name parameter is never given a value, so it goes in as NULL.
    query.SetSQL("INSERT INTO ASSETS (ID, DATA, NAME) VALUES (1, :data, :name)");
    SetBlobParam(query.Parameters, "DATA", stream);
    query.ExecSQL();
    query.SetSQL("SELECT DATA, NAME FROM ASSETS");
    query.Open();
    EXPECT_EQ(query.Fields(0)->AsBytes(), bytes);
    EXPECT_EQ(query.Fields(0)->DataType(), ftBlob);
    EXPECT_TRUE(query.Fields(1)->IsNull());
    // NULL reads as an empty text; only IsNull tells it from a stored empty one.
    EXPECT_EQ(query.Fields(1)->AsString(), "");
}

TEST_P(QueryTest, AFailedStatementLeavesTheTransactionUsable) {
    db->Execute("CREATE TABLE T (ID INTEGER PRIMARY KEY)");
    // PostgreSQL refuses further statements in a transaction after an error unless the failed one
    // is rolled back to a savepoint. The inserts after the two failures show that each failure
    // undid only itself.
    db->BeginTrans();
    db->Execute("INSERT INTO T (ID) VALUES (1)");
    try {
        db->Execute("INSERT INTO T (ID) VALUES (1)");
        ADD_FAILURE() << "duplicate key accepted";
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.IsUniqueViolation()) << error.what();
    }
    EXPECT_THROW(db->Execute("SELECT * FROM NO_SUCH_TABLE"), EDatabaseError);
    db->Execute("INSERT INTO T (ID) VALUES (2)");
    // A nested transaction is undone alone.
    db->BeginTrans();
    db->Execute("INSERT INTO T (ID) VALUES (3)");
    // This closes the inner level and removes row 3, while row 1 and row 2 stay pending until the
    // outer commit. The final count is therefore 2.
    EXPECT_TRUE(db->RollbackTrans());
    EXPECT_TRUE(db->CommitTrans());
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM T"), 2);
}

TEST_P(QueryTest, ClosedConnectionsAndBadStatementsThrow) {
    TADOQuery query(db);
    query.SetSQL("SELEC 1");
    EXPECT_THROW(query.Open(), EDatabaseError);
    // After a failed opening the query must not claim to have a result.
    EXPECT_FALSE(query.Active());
    db->Close();
    query.SetSQL("SELECT 1");
    try {
        query.Open();
        ADD_FAILURE() << "opened on a closed connection";
    } catch (const EDatabaseError& error) {
        // The separate error kind lets a caller tell a lost connection from a faulty statement.
        EXPECT_EQ(error.Kind(), EDatabaseError::ekConnection);
    }
}

TEST_P(QueryTest, MaxRecordsAndForwardOnlyReading) {
    db->Execute("CREATE TABLE T (ID INTEGER)");
    for (int i = 0; i < 5; ++i) {
        db->Execute(QStringLiteral("INSERT INTO T (ID) VALUES (%1)").arg(i));
    }
    TADOQuery query(db);
    // The limit is set before opening. Of the five rows two are delivered, and RecordCount reports
    // those two.
    query.MaxRecords = 2;
    query.SetSQL("SELECT ID FROM T ORDER BY ID");
    query.Open();
    int rows = 0;
    for (; !query.Eof(); query.Next()) {
        ++rows;
    }
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(query.RecordCount(), 2);

    TADOQuery* forward = NewQuery(db, true);
    forward->SetSQL("SELECT ID FROM T WHERE ID > 10");
    forward->Open();
    EXPECT_TRUE(forward->IsEmpty());
    EXPECT_TRUE(forward->Eof());
    // With no current row a field still exists and reads as 0 instead of failing.
    EXPECT_EQ(forward->Fields(0)->AsInteger(), 0);
    FreeQuery(db, forward);
    FreeQuery(db, forward);  // a null pointer is ignored
}

// Rows read straight from the library give every field as the driver's rows do, and a
// direct query ends cleanly with its connection.
TEST_P(QueryTest, DirectRowsReadWhatTheDriverReads) {
    // Held for the whole test, because rows 5 and 6 carry times at which the clocks change.
    const qorv::testing::TSummerTimeZone zone;
    db->Execute("CREATE TABLE T (ID INTEGER, AT " + DateTimeType() + ", V FLOAT, NOTE VARCHAR(40), DATA " +
                BlobType() + ")");
    TADOQuery insert(db);
    insert.SetSQL("INSERT INTO T (ID, AT, V, NOTE, DATA) VALUES (:id, :at, :v, :note, :data)");
    const TDateTime day = EncodeDate(2025, 3, 30);
    // The notes "1.5" and "2025-01-01 10:00:00.000" look like a number and a date but must stay
    // texts. Row 3 is NULL in its time, value and note, and the values 1e-300 and 1e300 strain the
    // conversion of floating-point numbers.
    const struct {
        int id;
        QVariant at;
        QVariant v;
        QVariant note;
    } rows[] = {
        {1, day + 0.5, 1.25, "1.5"},
        {2, day + 2.0 / 24, -3.0, QString::fromUtf8("caf\xc3\xa9")},
        {3, QVariant(), QVariant(), QVariant()},
        {4, day, 12345.5, "2025-01-01 10:00:00.000"},
        // In the hour skipped and in the hour repeated when the clocks change.
        {5, EncodeDate(2026, 3, 29) + 2.5 / 24, 1e-300, QString()},
        {6, EncodeDate(2026, 10, 25) + 2.5 / 24, 1e300, "x"},
    };
    for (const auto& row : rows) {
        SetQueryParam(insert.Parameters, "id", row.id, false, 0);
        SetQueryParam(insert.Parameters, "at", row.at, true, 0);
        SetQueryParam(insert.Parameters, "v", row.v, false, 0);
        SetQueryParam(insert.Parameters, "note", row.note, false, 0);
        // The explicit length of 3 keeps the zero byte and the x after it, which a plain C string
        // would lose.
        SetBlobParam(insert.Parameters, "data", row.id == 3 ? QByteArray() : QByteArray("b\0x", 3));
        insert.ExecSQL();
    }
    // BIG runs from -3000000000 for ID 1 to 12000000000 for ID 6, past 32 bits on both sides. AND
    // binds before OR, so a row with a NULL note is returned whatever its ID.
    const QString sql = "SELECT ID, AT, V, NOTE, DATA, ID * 2 AS TWICE, CAST(ID - 2 AS BIGINT) * 3000000000 AS BIG "
                        "FROM T WHERE ID >= :low AND NOTE <> :text OR NOTE IS NULL ORDER BY ID";
    auto open = [&](TADOQuery& query, bool direct) {
        query.ReadOnlyForwardOnly = true;
        query.DirectRows = direct;
        query.SetSQL(sql);
        SetQueryParam(query.Parameters, "low", 1.0, false, 0);
        SetQueryParam(query.Parameters, "text", "none", false, 0);
        query.Open();
    };
    // Both queries stay open on one connection and advance in step, so neither reading may disturb
    // the other.
    TADOQuery driver(db);
    TADOQuery direct(db);
    open(driver, false);
    open(direct, true);
    // The loops below use the driver's field count for both queries, so a mismatch has to end the
    // test here.
    ASSERT_EQ(direct.FieldCount(), driver.FieldCount());
    for (int i = 0; i < driver.FieldCount(); ++i) {
        EXPECT_EQ(direct.Fields(i)->FieldName(), driver.Fields(i)->FieldName());
        EXPECT_EQ(direct.Fields(i)->DataType(), driver.Fields(i)->DataType()) << i;
    }
    int read = 0;
    for (; !driver.Eof(); driver.Next(), direct.Next(), ++read) {
        // The driver's rows control the loop. This catches a direct reading that ends early, and
        // the check of Eof after the loop catches one with extra rows.
        ASSERT_FALSE(direct.Eof());
        for (int i = 0; i < driver.FieldCount(); ++i) {
            const TField* a = driver.Fields(i);
            const TField* b = direct.Fields(i);
            const QString where = QStringLiteral("row %1 column %2").arg(read).arg(a->FieldName());
            EXPECT_EQ(b->Value(), a->Value()) << qPrintable(where);
            // Two QVariant values can compare equal while holding different types, such as an int
            // and a qint64, so the type is checked by itself.
            EXPECT_EQ(b->Value().metaType(), a->Value().metaType()) << qPrintable(where) << a->Value().typeName() << " / " << b->Value().typeName();
            EXPECT_EQ(b->IsNull(), a->IsNull()) << qPrintable(where);
            EXPECT_EQ(b->AsString(), a->AsString()) << qPrintable(where);
            EXPECT_EQ(b->AsBytes(), a->AsBytes()) << qPrintable(where);
            // NOTE and DATA hold free text and bytes, so their readings as numbers or dates are
            // not compared.
            if (i != 3 && i != 4) {
                EXPECT_EQ(b->AsFloat(), a->AsFloat()) << qPrintable(where);
                EXPECT_EQ(b->AsDateTime(), a->AsDateTime()) << qPrintable(where);
            }
            if (i != 1 && i != 3 && i != 4) EXPECT_EQ(b->AsLargeInt(), a->AsLargeInt()) << qPrintable(where);
        }
    }
    EXPECT_EQ(read, 6);
    EXPECT_TRUE(direct.Eof());
    // On SQLite a direct reading only goes forward, and going back to the first row is an error.
    if (!IsPostgreSQL()) EXPECT_THROW(direct.First(), EDatabaseError);

    // Run again, the statement kept by the connection is taken up again with new values.
    TADOQuery again(db);
    open(again, true);
    SetQueryParam(again.Parameters, "low", 4, false, 0);
    again.Open();
    // Row 3 comes first even though 3 is below the new bound of 4: its NULL note meets the
    // condition after OR.
    EXPECT_EQ(again.Fields(0)->AsInteger(), 3);
    again.Close();

    // The row limit has to work for direct rows as well, and it stays set for the openings that
    // follow.
    direct.MaxRecords = 2;
    direct.Open();
    read = 0;
    for (; !direct.Eof(); direct.Next()) ++read;
    EXPECT_EQ(read, 2);

    // The connection closes under an open direct query; the query opens again after.
    direct.Open();
    db->Close();
    // On SQLite the query turns inactive as soon as its connection closes.
    if (!IsPostgreSQL()) EXPECT_FALSE(direct.Active());
    ASSERT_TRUE(db->OpenDatabase());
    // The query kept its text and parameters, so it can be opened on the new connection without
    // setting them again.
    direct.Open();
    EXPECT_EQ(direct.Fields(0)->AsInteger(), 1);

    // A failing statement reports the database's error as the driver's way does (the
    // driver's text may quote the statement in its own wrapping: the first line and the
    // kind are compared).
    auto failure = [&](bool directly, const QString& failing) {
        TADOQuery query(db);
        query.ReadOnlyForwardOnly = true;
        query.DirectRows = directly;
        query.SetSQL(failing);
        try {
            query.Open();
            // The rows are read to the end because some errors, such as a division by zero at the
            // third row, may come only after the opening.
            for (; !query.Eof(); query.Next()) {
            }
        } catch (const EDatabaseError& error) {
            return QString::number(error.Kind()) + ' ' + error.Message().section('\n', 0, 0);
        }
        return QString("no failure");
    };
    QStringList failing = {"SELECT NOSUCHCOLUMN FROM T"};
    // Failing after the first rows were sent (SQLite gives NULL).
    if (IsPostgreSQL()) failing.append("SELECT 1 / (ID - 3) FROM T ORDER BY ID");
    for (const QString& statement : failing) {
        const QString expected = failure(false, statement);
        // Without this check two runs that both return "no failure" would count as a match.
        EXPECT_NE(expected, "no failure") << qPrintable(statement);
        EXPECT_EQ(failure(true, statement), expected) << qPrintable(statement);
        // The full count of 6 shows that the connection still works after both failures.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM T"), 6);
    }
}

// Long direct readings keep the connection usable whether read to the end, stopped
// early or interrupted by other statements on the same connection.
TEST_P(QueryTest, DirectRowsStoppedOrInterruptedLeaveTheConnectionUsable) {
    // With this many rows, a reading stopped after three of them leaves 99997 unread.
    constexpr int kRows = 100000;
    db->Execute("CREATE TABLE N (ID INTEGER, NOTE VARCHAR(20))");
    // One recursive statement produces the numbers 1 to kRows, so each ID has the note "n"
    // followed by its number.
    db->Execute(QString("WITH RECURSIVE S(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM S WHERE I < %1) "
                        "INSERT INTO N (ID, NOTE) SELECT I, 'n' || I FROM S").arg(kRows));
    auto openAll = [&](TADOQuery& query) {
        query.ReadOnlyForwardOnly = true;
        query.DirectRows = true;
        query.SetSQL("SELECT ID, NOTE FROM N WHERE ID >= :low ORDER BY ID");
        SetQueryParam(query.Parameters, "low", 1, false, 0);
        query.Open();
    };
    // Read to the end: every row, in order.
    {
        TADOQuery query(db);
        openAll(query);
        // The sum is 5000050000, which does not fit in 32 bits.
        qint64 sum = 0;
        int read = 0;
        for (; !query.Eof(); query.Next(), ++read) {
            // Since IDs run from 1 without gaps, row and ID must agree. ASSERT stops at the first
            // mismatch instead of reporting thousands.
            ASSERT_EQ(query.Fields(0)->AsInteger(), read + 1);
            sum += query.Fields(0)->AsLargeInt();
        }
        EXPECT_EQ(read, kRows);
        EXPECT_EQ(sum, qint64(kRows) * (kRows + 1) / 2);
    }
    // Stopped after a few rows (by closing, by a row limit, by freeing the query, with a
    // short and with a long rest): the next statement on the connection reads right.
    for (const int stopAfter : {3, kRows - 10}) {
        for (const int way : {0, 1, 2}) {
            auto* query = new TADOQuery(db);
            // Zero means no limit; only way 1 stops through the limit.
            query->MaxRecords = way == 1 ? stopAfter : 0;
            openAll(*query);
            // Opening already stands on the first row, so stopAfter - 1 steps lead to row
            // stopAfter.
            for (int i = 1; i < stopAfter; ++i) query->Next();
            EXPECT_EQ(query->Fields(0)->AsInteger(), stopAfter);
            if (way == 0) query->Close();
            if (way == 1) {
                // The query stands on the last row the limit allows, so one more step reaches the
                // end although the table has more rows.
                query->Next();
                EXPECT_TRUE(query->Eof());
            }
            // The comma keeps both actions under the one condition. Clearing the pointer makes the
            // delete at the end of the loop do nothing for this way.
            if (way == 2) delete query, query = nullptr;
            EXPECT_EQ(Count("SELECT COUNT(*) FROM N WHERE ID > 10"), kRows - 10) << stopAfter << ' ' << way;
            delete query;
        }
    }
    // Other statements, direct or not, run while a reading is in progress: the reading
    // still gives every row afterwards.
    {
        TADOQuery outer(db);
        openAll(outer);
        // Five steps from the first row lead to row 6, which is why the counting below resumes at
        // 6.
        for (int i = 0; i < 5; ++i) outer.Next();
        TADOQuery inner(db);
        inner.ReadOnlyForwardOnly = true;
        inner.DirectRows = true;
        inner.SetSQL("SELECT NOTE FROM N WHERE ID = :id");
        // The inner query is opened again with another ID without being closed first, while the
        // outer reading is still under way.
        for (int id : {7, 99999}) {
            SetQueryParam(inner.Parameters, "id", id, false, 0);
            inner.Open();
            EXPECT_EQ(inner.Fields(0)->AsString(), "n" + QString::number(id));
        }
        // The outer reading has already passed row 1, so the change cannot upset the comparison of
        // its remaining notes.
        db->Execute("UPDATE N SET NOTE = 'changed' WHERE ID = 1");
        EXPECT_EQ(Count("SELECT COUNT(*) FROM N WHERE NOTE = 'changed'"), 1);
        int read = 6;
        for (; !outer.Eof(); outer.Next(), ++read) {
            ASSERT_EQ(outer.Fields(0)->AsInteger(), read);
            ASSERT_EQ(outer.Fields(1)->AsString(), "n" + QString::number(read));
        }
        // The counter started at the ID of the current row, so after the last row it is one past
        // kRows.
        EXPECT_EQ(read, kRows + 1);
    }
    // A statement run before its table changed is prepared afresh.
    {
        TADOQuery query(db);
        query.ReadOnlyForwardOnly = true;
        query.DirectRows = true;
        query.SetSQL("SELECT * FROM N WHERE ID = :id");
        SetQueryParam(query.Parameters, "id", 2, false, 0);
        query.Open();
        EXPECT_EQ(query.FieldCount(), 2);
        query.Close();
        db->Execute("ALTER TABLE N ADD EXTRA INTEGER");
        // The text is the same as before, but SELECT * must now give three columns. A statement
        // prepared for the old table would still describe two.
        query.Open();
        EXPECT_EQ(query.FieldCount(), 3);
        EXPECT_EQ(query.Fields(1)->AsString(), "n2");
    }
    // A statement sent past the query layer takes the rest of a PostgreSQL reading off the
    // connection: the reading then fails instead of ending short.
    if (IsPostgreSQL()) {
        TADOQuery query(db);
        openAll(query);
        // This goes straight to the Qt driver, so the query layer has no chance to save the rows
        // that are still to come.
        QSqlQuery(db->Database()).exec("SELECT 1");
        // The error comes while the rows are being read, so the whole loop stands inside the
        // check.
        EXPECT_THROW(
            {
                for (; !query.Eof(); query.Next()) {
                }
            },
            EDatabaseError);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM N"), kRows);
    }
}

// Column kinds beyond the stored tables' read straight from libpq as the driver reads them.
TEST_P(QueryTest, DirectRowsReadOtherServerKindsAsTheDriver) {
    if (!IsPostgreSQL()) GTEST_SKIP() << "PostgreSQL column kinds";
    const qorv::testing::TSummerTimeZone zone;
    // Mixes values that are easily misread: NaN and infinity, integers and an OID beyond the
    // signed 32-bit range, time stamps with a zone on the days when the clocks change, and a NULL
    // of several types, where the type must be known without a value.
    const QString sql =
        "SELECT CAST(1.5 AS NUMERIC(10,3)) AS N, CAST('NaN' AS FLOAT8) AS NAN8, CAST('-Infinity' AS FLOAT8) AS INF, "
        "CAST(2.25 AS REAL) AS R, CAST(7 AS SMALLINT) AS S, TRUE AS B, FALSE AS F, DATE '2026-03-29' AS D, "
        "TIME '02:30:15.25' AS TM, TIMESTAMPTZ '2026-03-29 01:30:00+00' AS TZ, TIMESTAMPTZ '2026-10-25 01:30:00.5+00' AS TZ2, "
        "CAST('abc' AS TEXT) AS TX, CAST(4000000000 AS BIGINT) AS BIG, CAST(-4000000000 AS BIGINT) AS NBIG, "
        "CAST(NULL AS INTEGER) AS NI, CAST(NULL AS NUMERIC) AS NN, CAST(NULL AS BOOLEAN) AS NB, CAST(NULL AS DATE) AS ND, "
        "CAST(NULL AS TIMESTAMPTZ) AS NTZ, CAST(NULL AS TEXT) AS NT, CAST(NULL AS BYTEA) AS NBY, "
        "CAST(123456789012.125 AS NUMERIC) AS BIGN, INTERVAL '1 day' AS IV, CAST(12 AS OID) AS O, CAST(3000000000 AS OID) AS BIGO, "
        "CAST(5 AS REGPROC) AS RP, CAST('5' AS XID) AS X, CAST('5' AS CID) AS C, "
        "ARRAY[1,2] AS A, CAST('\\x00ff' AS BYTEA) AS BY, CAST(:p AS INTEGER) + 1 AS P";
    auto open = [&](TADOQuery& query, bool direct) {
        query.ReadOnlyForwardOnly = true;
        query.DirectRows = direct;
        query.SetSQL(sql);
        SetQueryParam(query.Parameters, "p", 41, false, 0);
        query.Open();
    };
    TADOQuery driver(db);
    TADOQuery direct(db);
    open(driver, false);
    open(direct, true);
    // Without direct rows the loop would only compare the driver with itself, so the test ends
    // here in that case.
    ASSERT_NE(direct.DirectRow(), nullptr);
    ASSERT_EQ(direct.FieldCount(), driver.FieldCount());
    for (int i = 0; i < driver.FieldCount(); ++i) {
        const TField* a = driver.Fields(i);
        const TField* b = direct.Fields(i);
        // PostgreSQL turns unquoted names into lower case, and the comparison with "NAN8" below
        // needs capitals.
        const QString where = a->FieldName().toUpper();
        // Returns either the number or the error message as text. Columns that have no reading as
        // a number can then be compared too, and NaN becomes a text that equals itself.
        const auto asFloat = [](const TField* field) {
            try {
                return QString::number(field->AsFloat());
            } catch (const EDatabaseError& error) {
                return error.Message();
            }
        };
        EXPECT_EQ(b->DataType(), a->DataType()) << qPrintable(where);
        EXPECT_EQ(b->Value().metaType(), a->Value().metaType())
            << qPrintable(where) << ' ' << a->Value().typeName() << " / " << b->Value().typeName();
        // NaN equals nothing: compared as text below.
        if (where != "NAN8") EXPECT_EQ(b->Value(), a->Value()) << qPrintable(where);
        EXPECT_EQ(b->IsNull(), a->IsNull()) << qPrintable(where);
        EXPECT_EQ(b->AsString(), a->AsString()) << qPrintable(where);
        EXPECT_EQ(asFloat(b), asFloat(a)) << qPrintable(where);
    }
}

// Statements a direct reading prepared on the server stay one per text, whether a run
// failed inside a transaction or outside.
TEST_P(QueryTest, DirectRowsLeaveNoPreparedStatementBehindAFailure) {
    if (!IsPostgreSQL()) GTEST_SKIP() << "server-side prepared statements";
    db->Execute("CREATE TABLE T (ID INTEGER)");
    db->Execute("INSERT INTO T (ID) VALUES (1), (2), (3), (4)");
    // The division fails at the row whose ID equals the argument: 3 lets two rows pass first,
    // while 0 matches no ID and all four rows are read.
    auto run = [&](int zero) {
        TADOQuery query(db);
        query.ReadOnlyForwardOnly = true;
        query.DirectRows = true;
        // Here a failure is allowed to spoil the surrounding transaction, which is why the loop
        // below rolls it back before the next run.
        query.FailureKeepsTransaction = false;
        query.SetSQL("SELECT 10 / (ID - :zero) FROM T ORDER BY ID");
        SetQueryParam(query.Parameters, "zero", zero, false, 0);
        query.Open();
        int read = 0;
        for (; !query.Eof(); query.Next()) ++read;
        return read;
    };
    const auto kept = [&] {
        // The view pg_prepared_statements lists only the statements of the current session, so the
        // count has to use the same connection as the runs.
        return Count("SELECT COUNT(*) FROM pg_prepared_statements WHERE name LIKE 'qorv_direct%'");
    };
    EXPECT_EQ(run(0), 4);
    // Taken after a successful run, so the one statement that may be kept is already counted.
    const int before = kept();
    // With three rounds, a statement left behind by each failure would add up and show in the
    // final count.
    for (int i = 0; i < 3; ++i) {
        db->BeginTrans();
        EXPECT_THROW(run(3), EDatabaseError);
        db->RollbackTrans();
        EXPECT_EQ(run(0), 4);
    }
    // This failure happens outside a transaction, the other situation in which a leftover could
    // remain.
    EXPECT_THROW(run(2), EDatabaseError);
    EXPECT_EQ(run(0), 4);
    EXPECT_EQ(kept(), before);
}

TEST_P(QueryTest, NewIdsStepOverKeysTakenByAnotherWriter) {
    db->Execute("CREATE TABLE PARAMS (PARID INTEGER PRIMARY KEY, PARCODE VARCHAR(32))");
    db->Execute("INSERT INTO PARAMS (PARID, PARCODE) VALUES (4, 'A')");
    // The second writer needs its own connection to act as an independent program.
    std::unique_ptr<TVardelDatabase> other = testDatabase->Connect();
    int attempts = 0;
    // The callback runs once for each candidate, so it has to be able to repeat its work. The
    // highest key is 4, so 5 is tried first; the other writer has just taken it, and the second
    // attempt succeeds with 6.
    const int id = InsertWithNewId(db, "PARAMS", "PARID", [&](int candidate) {
        if (++attempts == 1) {
            // Another program takes the key between our MAX and our INSERT.
            other->Execute(
                QStringLiteral("INSERT INTO PARAMS (PARID, PARCODE) VALUES (%1, 'other')").arg(candidate));
        }
        db->Execute(QStringLiteral("INSERT INTO PARAMS (PARID, PARCODE) VALUES (%1, 'mine')").arg(candidate));
    });
    EXPECT_EQ(id, 6);
    EXPECT_EQ(attempts, 2);
    // The rows are the original 4, the other writer's 5 and this one's 6.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PARAMS"), 3);
    // The last argument is the lowest ID allowed: the highest key is 6, so the result is raised
    // from 7 to 101.
    EXPECT_EQ(NextId(db, "PARAMS", "PARID", 101), 101);
}

TEST_P(QueryTest, AQueryRunsAgainWithNewValuesAndOutlivesAReopen) {
    db->Execute("CREATE TABLE T (ID INTEGER, NAME VARCHAR(10))");
    TADOQuery insert(db);
    insert.SetSQL("INSERT INTO T (ID, NAME) VALUES (:id, :name)");
    // One query object inserts all three rows; only its parameter values change between runs.
    for (int i = 1; i <= 3; ++i) {
        SetQueryParam(insert.Parameters, "id", i, false, 0);
        SetQueryParam(insert.Parameters, "name", QString("n%1").arg(i), false, 0);
        EXPECT_EQ(insert.ExecSQL(), 1);
    }
    TADOQuery select(db);
    select.SetSQL("SELECT NAME FROM T WHERE ID=:id");
    for (int i : {2, 3}) {
        SetQueryParam(select.Parameters, "id", i, false, 0);
        // Opening again without closing first must run the statement with the new value and not
        // show the old row.
        select.Open();
        EXPECT_EQ(select.Fields(0)->AsString(), QString("n%1").arg(i));
    }
    db->Close();
    ASSERT_TRUE(db->OpenDatabase());
    SetQueryParam(select.Parameters, "id", 1, false, 0);
    // Anything prepared on the closed connection is gone, so the statement has to be prepared
    // again from the text the query kept.
    select.Open();
    EXPECT_EQ(select.Fields(0)->AsString(), "n1");
}

// Tests written with TEST_P run only through an instantiation, so without this line none of the
// QueryTest bodies would be executed.
QORV_INSTANTIATE_DATABASE_TEST(QueryTest);

}  // namespace
