// The rules every value page shares: display rights, pending limit changes, time and
// limit alarms, value texts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "datastore/values/value_format.h"

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/schema/schema_params_units.h"
#include "datastore/schema/schema_tags.h"
#include "tests/webserver/web_fixture.h"
#include "webserver/core/request_context.h"
#include "webserver/pages/tag_record.h"

using namespace qorv::testing;

namespace {

// Checks the rules the value pages share, mostly as plain function calls: display rights against
// the locations in a session, time and limit alarms, and the short number formatting against the
// general one. Only the last test needs a database. It inserts two tags, reads them with
// LoadTagRecord into one reused record and turns values into text with TagValueText; the server is
// not started.
TEST(CheckDisplayRight, RightsTable) {
    TSessionManager sessions;
    TIdVardelContext context;
    context.SessionSave = std::make_unique<TVardelSessionSave>(sessions.Create(), "realm");
    TVardelSession* session = context.SessionSave->Lock();
    session->UserRight = 2;
    session->Locations.push_back(std::make_unique<TLocationRight>("View", "V", 1, 1, 0));
    session->Locations.push_back(std::make_unique<TLocationRight>("Operate", "O", 4, 4, 0));
    session->Locations.push_back(std::make_unique<TLocationRight>("Configure", "C", 3, 3, 0));
    session->Locations.push_back(std::make_unique<TLocationRight>("Path", "P", 2, 2, 0));
    context.SessionSave->Unlock();
    struct Case {
        bool administrator;
        int location;
        int value;
        int mask;
        bool expected;
    } const cases[] = {
        {false, 1, 0x0F0, 240, true},    // view bit of the recent values group
        {false, 1, 0x010, 15, false},    // bit 4 is not in the map group
        {true, 1, 0x010, 15, false},
        {true, 1, 0x0F0, 240, true},     // full rights bit
        {true, 1, 0x070, 240, false},    // an administrator needs the full-rights bit
        {false, 4, 0x200, 3840, true},   // operate bit of the history group
        {false, 4, 0x100, 3840, false},
        {false, 3, 0x004, 15, true},     // configure bit of the map group
        {false, 2, 0x0FF, 240, false},   // right 2 sees nothing
        {false, 2, 0x010, 31, true},     // but passes the passer-by bit of assets and reports
        {false, 99, 0x01F, 31, true},
    };
    for (const Case& c : cases) {
        context.IsAdministrator = c.administrator;
        EXPECT_EQ(CheckDisplayRight(context, c.location, c.value, c.mask), c.expected)
            << c.administrator << " " << c.location << " " << c.value << " " << c.mask;
    }
}

TEST(LiveValueRules, TimeAndLimitAlarms) {
    // Ages and limits are in days: a limit of 0.5 is 12 hours, so a value 14.4 hours old (0.6) is
    // in alarm and one 9.6 hours old (0.4) is not. A limit of 0 means no time check, however old
    // the value is.
    const TDateTime now = EncodeDate(2024, 3, 5);
    EXPECT_FALSE(InTimeAlarm(false, 0, 0, now)) << "no time limit, no value";
    EXPECT_FALSE(InTimeAlarm(true, now - 10, 0, now));
    EXPECT_TRUE(InTimeAlarm(false, 0, 0.5, now)) << "a time limit and no value at all";
    EXPECT_TRUE(InTimeAlarm(true, now - 0.6, 0.5, now));
    EXPECT_FALSE(InTimeAlarm(true, now - 0.4, 0.5, now));
    // Both limits belong to the allowed range: 10 and 20 pass, 9.999 and 20.001 do not.
    EXPECT_FALSE(OutsideLimits(10, 10, 20)) << "exactly on the low limit";
    EXPECT_TRUE(OutsideLimits(9.999, 10, 20));
    EXPECT_FALSE(OutsideLimits(20, 10, 20));
    EXPECT_TRUE(OutsideLimits(20.001, 10, 20));
    EXPECT_TRUE(OutsideLimits(std::nan(""), 10, 20)) << "what does not compare counts as below";
}

// Adds nothing to the fixture; it gives these tests a suite name of their own to instantiate.
class TagRecordTest : public WebServerTest {};

// The value pages write a plain number the short way: the same text as the general
// formatting, or nothing where it does not write it that way.
TEST(LiveValueRules, PlainValueTextsAreTheFormattedOnes) {
    // Picked for the places where two ways of rounding could part: negative zero, numbers such as
    // 2.675 that binary cannot hold exactly, values that round to zero, and 1e14 + 0.5 close below
    // the size that is refused.
    std::vector<double> values = {0, -0.0, 0.5, -0.5, 1.25, -1.25, 2.675, 1e-7, -1e-7, 0.05, -0.05, 99.99995,
                                  123456789.123456, -987654.321, 4.35, 1e14 + 0.5, 0.125, 7.0000005};
    // A fixed seed, so a failure comes back on the next run.
    std::mt19937_64 random(74);
    std::uniform_real_distribution<double> spread(-1e6, 1e6);
    // Odd turns give numbers up to a million either way, even turns the same divided by 1e5, so up
    // to 10, where the decimals matter most.
    for (int i = 0; i < 2000; ++i) values.push_back(i % 2 ? spread(random) : spread(random) / 1e5);
    for (const double value : values) {
        // From -1 to 8 the short way must work for each of these values; 9 decimals are refused at
        // the end of the test.
        for (int decimals = -1; decimals <= 8; ++decimals) {
            QByteArray text;
            ASSERT_TRUE(AppendPlainValueText(text, value, decimals)) << value << " " << decimals;
            EXPECT_EQ(QString::fromLatin1(text), FormatValue(value, 0, decimals, true, false))
                << value << " with " << decimals;
        }
    }
    // Not a number, infinity and sizes from 1e15 up are refused. The text must then be untouched,
    // so that a caller can go on to the general formatting with the same buffer.
    for (const double value : {std::nan(""), HUGE_VAL, 1e15, -2e20}) {
        QByteArray text;
        EXPECT_FALSE(AppendPlainValueText(text, value, 2)) << value;
        EXPECT_TRUE(text.isEmpty());
    }
    QByteArray text;
    EXPECT_FALSE(AppendPlainValueText(text, 1.5, 9));
}

TEST_P(TagRecordTest, LoadingReadsTheRowWithPendingChangesAndManualEntry) {
    // The base fixture prepares only the user and access log tables.
    ASSERT_TRUE(CheckParamsTable(db)) << db->LastError.toStdString();
    ASSERT_TRUE(CheckTagsTable(db)) << db->LastError.toStdString();
    const TDateTime now = Now();
    // The two rows lie on either side of the age at which an untaken change counts as pending,
    // four and six minutes, and differ in having a logger tag.
    struct Row {
        int id;
        double modifiedMinutesAgo;
        const char* daqTag;
    } const rows[] = {{1, 4, ""}, {2, 6, "AI1"}};
    for (const Row& row : rows) {
        TADOQuery* query = NewQuery(db, false);
        // Stores values the loader has to tidy: 2.4 decimals must become 2 and a display right of
        // -240 must become 240. The flags are 18 in both rows, so only the age decides whether
        // they are reported.
        query->SetSQL("INSERT INTO tags (TAGID, LOCID, PARID, TAGCODE, TAGNAME, TAGTYPE, DECIMALS, DISPLAYRIGHT, "
                      "MODIFICATIONFLAGS, MODIFICATIONTIME, DAQTAG, TARGET) VALUES (:id, 101, 901, 'C', :name, 0, 2.4, "
                      "-240, 18, :modified, :daq, 3.14159)");
        SetQueryParam(query->Parameters, "id", row.id, false, 0);
        SetQueryParam(query->Parameters, "name", QString(32, 'n'), false, 0);
        // Minutes become a fraction of a day: 4 / 1440 for the first row.
        SetQueryParam(query->Parameters, "modified", now - row.modifiedMinutesAgo / 1440, true, 0);
        SetQueryParam(query->Parameters, "daq", row.daqTag, false, 0);
        query->ExecSQL();
        FreeQuery(db, query);
    }
    // The query below joins tags with params, so without this row it would return nothing.
    db->Execute("INSERT INTO params (PARID, PARNAME, UNIT) VALUES (901, 'Temperature', 'degC')");

    TIdVardelContext context;
    context.CanOperate = true;
    TADOQuery* query = NewQuery(db, false);
    // The order matters: the test expects tag 1 first and tag 2 after Next.
    query->SetSQL("SELECT * FROM tags, params WHERE params.parID=tags.parID AND locID=101 ORDER BY tagID");
    query->Open();
    TTagRecord record;
    // The tag's id is the return value; the other fields go into the record.
    ASSERT_EQ(LoadTagRecord(context, query, record, now), 1);
    EXPECT_EQ(record.PendingLimitChanges, 0) << "four minutes old: still on its way";
    EXPECT_EQ(record.DisplayRight, 240);
    EXPECT_EQ(record.Decimals, 2) << "the fraction is cut off";
    EXPECT_EQ(record.TagName, QString(32, 'n'));
    EXPECT_EQ(record.Unit, "degC");
    EXPECT_TRUE(record.ManualEntry);
    EXPECT_EQ(TagValueText(db, record.Target, record), "3.14");
    // Changed on the record alone, to show that the text follows its decimals: 3.14159 gives 3.14
    // with two and 3 with none.
    record.Decimals = 0;
    EXPECT_EQ(TagValueText(db, record.Target, record), "3");
    record.Decimals = 3;
    EXPECT_EQ(TagValueText(db, 2, record), "2.000");
    query->Next();
    // Loads into the same record, so values left from tag 1 would show: pending changes must go
    // from 0 to 18 and manual entry from true to false.
    ASSERT_EQ(LoadTagRecord(context, query, record, now), 2);
    EXPECT_EQ(record.PendingLimitChanges, 18) << "six minutes old and not taken";
    EXPECT_FALSE(record.ManualEntry) << "a logger's tag";
    context.CanOperate = false;
    // Back to tag 1, which allowed manual entry before; only the operate right has changed.
    query->First();
    LoadTagRecord(context, query, record, now);
    EXPECT_FALSE(record.ManualEntry) << "without the operate right";
    FreeQuery(db, query);
}

QORV_INSTANTIATE_DATABASE_TEST(TagRecordTest);

}  // namespace
