// The pages that change data: values, comments, setpoints, limits, deleting a tag and
// acknowledging alarms, with the rights, the input checks and the origin check.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cmath>
#include <future>

#include "datastore/schema/database_check.h"
#include "datastore/schema/schema_comments.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "messenger/qorvmsgr.h"
#include "tests/collector/messenger_log.h"
#include "tests/support/limit_collection.h"
#include "tests/support/test_messenger.h"
#include "tests/webserver/tag_fixture.h"

using namespace qorv::testing;

namespace {

// Sets up one location with three tags, three users with different rights and a test messenger,
// then posts to the running server and reads the outcome back from the database. The rows made in
// SetUp are the starting values the tests calculate from, so a changed limit, flag or right there
// shifts expectations in several tests. Posts go through Post(), which adds the form token and
// keeps the main thread's events running.
class DataPostsTest : public WebTagsTest {
protected:
    void SetUp() override {
        WebTagsTest::SetUp();
        ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
        // Location 3 is where a deleted tag ends up; the delete test expects its LOCID to become
        // 3.
        db->Execute("INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE) VALUES (3, 2, 'Deleted Items', 'DEL')");
        db->Execute("INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE) VALUES (101, 2, 'Plant', 'P')");
        db->Execute("INSERT INTO params (PARID, PARCODE, PARNAME, UNIT) VALUES (901, 'LVL', 'Level', 'm')");
        db->Execute("INSERT INTO params (PARID, PARCODE, PARNAME, UNIT) VALUES (902, 'TMP', 'Temperature', 'degC')");
        //     id    loc  par name       type dec min max lolo lo  hi  hihi target timelim right  order
        AddTag(1001, 101, 901, "Level", 0, 1, 0, 100, 10, 20, 80, 90, 50, 0, 0xFFF, 1);
        AddTag(1002, 101, 901, "Level x10", 0, 0, 0, 1000, 0, 0, 1000, 1000, 0, 0, 0xFFF, 2);
        AddTag(1003, 101, 901, "State", 5, 0, 0, 10, 0, 0, 10, 10, 0, 0, 0xFFF, 3);
        // Level: commands for everything but the high limit, a stale high-limit bit and a bit
        // above 0x1FF; hysteresis 2. Level x10 is calculated from Level.
        db->Execute("UPDATE tags SET TARGETCMD='T', LOLOLIMCMD='LL', LOLIMCMD='L', HILIMCMD='', HIHILIMCMD='HH', "
                    "HYSCMD='H', HYS=2, MODIFICATIONFLAGS=1056, INPUTREFCNT=1, HIALARM=17, LOALARM=18 WHERE TAGID=1001");
        // The script goes in as a blob parameter, not as SQL text. It multiplies its first input
        // by ten, so a stored Level of 3.5 gives 35 for Level x10.
        TADOQuery* query = NewQuery(db, false);
        query->SetSQL("UPDATE tags SET CALCSCRIPT=:script WHERE TAGID=1002");
        SetBlobParam(query->Parameters, "script", QByteArray("return aInputData[0][2] * 10;"));
        query->ExecSQL();
        FreeQuery(db, query);
        // Makes Level the input of Level x10; the INPUTREFCNT of 1 set on Level above matches this
        // single row.
        db->Execute("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID, ORDERNR) VALUES (1002, 1001, 1)");
        db->Execute("UPDATE tags SET NAMETABLEID=7 WHERE TAGID=1003");
        // The three items try the choice list of State, whose range is 0 to 10: one starts at a
        // fraction, one reaches past the range, and one has characters that HTML must escape.
        db->Execute("INSERT INTO nametableitems (NAMETABLEID, FROMVALUE, TOVALUE, ITEMNAME) VALUES (7, 2.5, 3, 'Half')");
        db->Execute("INSERT INTO nametableitems (NAMETABLEID, FROMVALUE, TOVALUE, ITEMNAME) VALUES (7, 5, 11, 'Too high')");
        db->Execute("INSERT INTO nametableitems (NAMETABLEID, FROMVALUE, TOVALUE, ITEMNAME) VALUES (7, 0, 1, 'Off <0>')");
        // Rights on Plant: VIEWER 1, OPERATOR 4, CONFIG 3 (and only view on Deleted Items).
        AddUser(5, "VIEWER", "V1ew", 2);
        AddUser(6, "OPERATOR", "0per", 2);
        AddUser(7, "CONFIG", "C0nf", 2);
        // The tuples read user, location, right, while the insert names the location first; the
        // arg() calls below put them in that order.
        for (auto [user, loc, right] : {std::tuple{5, 101, 1}, {6, 101, 4}, {7, 101, 3}, {7, 3, 1}}) {
            db->Execute(QString("INSERT INTO locationusers (LOCID, USERID, ACCESSRIGHT) VALUES (%1, %2, %3)")
                            .arg(loc)
                            .arg(user)
                            .arg(right));
        }
        TestMessenger::Install();
        messenger = std::make_unique<TestMessenger>();
        // The handle has to exist before it is given to the dispatcher, and the dispatcher has to
        // have it before the pages start serving.
        ASSERT_EQ(_InitializeMessengerApi(&handle, "qorvLumetraxWebServer"), 0);
        MakeDispatcher();
        dispatcher->SetMessenger(handle);
        StartWithPages();
    }
    // The base goes first, while the handle the dispatcher was given is still valid; then the
    // handle is ended, and the test messenger goes last. The handle is still null when SetUp
    // stopped at an earlier assertion, hence the check.
    void TearDown() override {
        WebTagsTest::TearDown();
        if (handle) _TerminateMessengerApi(handle);
        messenger.reset();
    }

    // Each call logs in with a new browser, so two calls for the same user give two sessions with
    // different form tokens. A failed login is reported, but the browser is returned all the same.
    Browser As(const std::string& user, const std::string& password) {
        Browser browser = NewBrowser();
        EXPECT_TRUE(browser.LogIn(user, password)) << user;
        return browser;
    }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port); }
    // A post from this server's own page, with the session's form token. The main thread keeps serving its events
    // meanwhile, since the messenger is told from there.
    httplib::Result Post(Browser& browser, const std::string& page, const std::string& body,
                         httplib::Headers headers = {{"Origin", ""}}) {
        // An empty Origin stands for this server's own address, which a default argument can't
        // hold because the port is known only at run time. An empty header set stays empty, which
        // is how a test sends neither Origin nor Referer.
        if (headers.count("Origin") && headers.find("Origin")->second.empty()) headers = {{"Origin", Origin()}};
        const std::string withToken = body + "&token=" + browser.formToken;
        // The lambda holds references to this function's locals; that works because get() below
        // waits for the thread to end before they go out of scope.
        auto reply = std::async(std::launch::async, [&] { return browser.Post(page, withToken, headers); });
        QElapsedTimer waited;
        waited.start();
        // Looks for the reply every 5 ms and serves events in between. After 20 seconds the event
        // loop is no longer served, and get() simply blocks until the request ends.
        while (reply.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready && waited.elapsed() < 20000) {
            QCoreApplication::processEvents();
        }
        return reply.get();
    }
    QVariant Column(const QString& sql) {
        TADOQuery* query = NewQuery(db, true);
        query->SetSQL(sql);
        query->Open();
        const QVariant value = query->Eof() ? QVariant() : query->FieldValue(0);
        FreeQuery(db, query);
        return value;
    }
    // Like Column(), but read as a date and time; no row gives 0, which lies far before any time a
    // test compares with.
    TDateTime TimeColumn(const QString& sql) {
        TADOQuery* query = NewQuery(db, true);
        query->SetSQL(sql);
        query->Open();
        const TDateTime value = query->Eof() ? 0 : query->Fields(0)->AsDateTime();
        FreeQuery(db, query);
        return value;
    }
    // Reads any numeric column of a tag, so the tests also use it for flags, alarm numbers and
    // LOCID. A tag that doesn't exist reads as 0, so an expected 0 alone doesn't prove that the
    // row is there.
    double Limit(const char* column, int tagId = 1001) {
        return Column(QString("SELECT %1 FROM tags WHERE TAGID=%2").arg(column).arg(tagId)).toDouble();
    }
    int Count(const QString& table, int tagId) {
        return Column(QString("SELECT COUNT(*) FROM %1 WHERE TAGID=%2").arg(table).arg(tagId)).toInt();
    }

    std::unique_ptr<TestMessenger> messenger;
    MESSENGERAPIHANDLE* handle = nullptr;
};

// Right 1 on the location is refused and right 4 is enough. The refusal is checked in the reply
// and in the table, since a 403 alone wouldn't show that nothing was written.
TEST_P(DataPostsTest, AValueIsStoredAndRecalculatedOnlyWithTheOperateRight) {
    Browser viewer = As("VIEWER", "V1ew");
    auto refused = Post(viewer, "/postvalue.htm", "locid=101&tagid=1001&value=7&timestamp=20240102030405");
    EXPECT_EQ(refused->status, 403);
    EXPECT_NE(refused->body.find("id=\"outcome\" class=\"ERROR\""), std::string::npos) << refused->body;
    EXPECT_EQ(Count("measurements", 1001), 0);

    Browser operatorBrowser = As("OPERATOR", "0per");
    auto stored = Post(operatorBrowser, "/postvalue.htm", "locid=101&tagid=1001&value=3.5&timestamp=20240102030405");
    ASSERT_EQ(stored->status, 200) << stored->body;
    EXPECT_EQ(stored->body,
              "<html><title>Post Value</title><body><p id=\"outcome\">The value was stored.</p>"
              "<script>window.opener.location.reload();window.close();</script></body></html>");
    // The same moment as timestamp=20240102030405 in the post: year, month, day, hour, minute,
    // second.
    const TDateTime at = EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5);
    TADOQuery* query = NewQuery(db, true);
    // Selecting by time without a tag shows that the calculated tag got its row at exactly the
    // posted time, and that no other tag did: 3.5 for 1001 and 35 for 1002.
    query->SetSQL("SELECT TAGID, MEASUREDVALUE FROM measurements WHERE TIMEOFMEASUREMENT=:t ORDER BY TAGID");
    SetQueryParam(query->Parameters, "t", at, true, 0);
    query->Open();
    std::vector<std::pair<int, double>> rows;
    for (; !query->Eof(); query->Next()) rows.emplace_back(query->Fields(0)->AsInteger(), query->Fields(1)->AsFloat());
    FreeQuery(db, query);
    EXPECT_EQ(rows, (std::vector<std::pair<int, double>>{{1001, 3.5}, {1002, 35}}));

    // Only the recent value; a missing time stamp is now.
    const TDateTime before = Now();
    ASSERT_EQ(Post(operatorBrowser, "/postvalue.htm", "locid=101&tagid=1001&value=4&recentonly=1")->status, 200);
    // Still the one row of the first post; recentonly=1 changed the recent value and left the
    // history alone.
    EXPECT_EQ(Count("measurements", 1001), 1);
    EXPECT_EQ(Column("SELECT MEASUREDVALUE FROM recentvalues WHERE TAGID=1001").toDouble(), 4);
    // Allows the stored time to lie up to one second (1/86400 of a day) before the moment noted
    // ahead of the post.
    EXPECT_GE(TimeColumn("SELECT TIMEOFMEASUREMENT FROM recentvalues WHERE TAGID=1001"), before - 1.0 / 86400);
}

// The posts come from a user who may operate the location, so a refusal here is due to the value,
// the tag, the origin or the token and not to the rights.
TEST_P(DataPostsTest, ValuesThatAreNoNumbersAndRequestsFromOtherSitesChangeNothing) {
    Browser operatorBrowser = As("OPERATOR", "0per");
    struct Case {
        const char* body;
        httplib::Headers headers;
        int status;
    };
    // The first six have the right origin and fail on their content; the others have a good value
    // and fail on where they come from. In the last one host and port match and only the scheme
    // differs, which is enough for a 403.
    const Case cases[] = {
        {"locid=101&tagid=1001&value=3,5", {{"Origin", ""}}, 400},
        {"locid=101&tagid=1001", {{"Origin", ""}}, 400},
        {"locid=101&tagid=1001&value=", {{"Origin", ""}}, 400},
        {"locid=101&tagid=1001&value=abc", {{"Origin", ""}}, 400},
        {"locid=101&tagid=1001&value=nan", {{"Origin", ""}}, 400},
        {"locid=101&tagid=999&value=1", {{"Origin", ""}}, 404},
        {"locid=101&tagid=1001&value=1", {}, 403},  // neither Origin nor Referer
        {"locid=101&tagid=1001&value=1", {{"Origin", "http://evil.example"}}, 403},
        {"locid=101&tagid=1001&value=1", {{"Origin", "null"}}, 403},
        {"locid=101&tagid=1001&value=1", {{"Referer", "http://evil.example/recentvalues.htm"}}, 403},
        {"locid=101&tagid=1001&value=1", {{"Origin", "https://127.0.0.1:" + std::to_string(port)}}, 403},
    };
    for (const Case& c : cases) {
        auto result = Post(operatorBrowser, "/postvalue.htm", c.body, c.headers);
        EXPECT_EQ(result->status, c.status) << c.body << " " << result->body;
    }
    // A GET never changes data, not even with this server's Referer (a report's <img>
    // sends one) or the token; nor does a post without the session's own token.
    const std::string get = "/postvalue.htm?locid=101&tagid=1001&value=4&token=" + operatorBrowser.formToken;
    EXPECT_EQ(operatorBrowser.Get(get, {{"Referer", Origin() + "/report.htm?locid=101"}})->status, 403);
    EXPECT_EQ(operatorBrowser.Get(get, {{"Origin", Origin()}})->status, 403);
    // Same user, second session: its token is genuine but belongs to the other login, so it must
    // not open this one.
    Browser other = As("OPERATOR", "0per");
    // No token, another session's token, and the right token with one character too many. The
    // browser's own Post is called directly, because the fixture's Post() would add the valid
    // token.
    for (const std::string& token : {std::string(), other.formToken, operatorBrowser.formToken + "0"}) {
        auto forged = operatorBrowser.Post("/postvalue.htm", "locid=101&tagid=1001&value=4&token=" + token,
                                           {{"Origin", Origin()}});
        EXPECT_EQ(forged->status, 403) << token;
    }
    // Checked before the accepted post below, so that the 4.25 found afterwards can only come from
    // that post.
    EXPECT_EQ(Count("recentvalues", 1001), 0);
    // The form's own post, with spaces around the number, is stored.
    auto fromPage = Post(operatorBrowser, "/postvalue.htm", "locid=101&tagid=1001&value=%204.25%20",
                         {{"Referer", Origin() + "/editvalue.htm?tagid=1001"}});
    // A Referer from this server is enough when there is no Origin. The value arrives as " 4.25 "
    // and is stored as 4.25.
    EXPECT_EQ(fromPage->status, 200) << fromPage->body;
    EXPECT_EQ(Column("SELECT MEASUREDVALUE FROM recentvalues WHERE TAGID=1001").toDouble(), 4.25);
}

// The posted 50%25%20full%2520 decodes once to "50% full%20"; decoding it a second time would turn
// the last %20 into a space and fail the comparison.
TEST_P(DataPostsTest, ACommentIsDecodedOnceAndStoredWithTheOperateRight) {
    Browser operatorBrowser = As("OPERATOR", "0per");
    auto stored = Post(operatorBrowser, "/postcomment.htm", "locid=101&tagid=1001&comment=50%25%20full%2520&timestamp=20240102030405");
    ASSERT_EQ(stored->status, 200) << stored->body;
    // The column's name depends on the database dialect, so it is looked up and not written into
    // the query.
    const QString column = CommentColumnName(db->Dialect);
    EXPECT_EQ(Column(QString("SELECT %1 FROM TAGCOMMENTS WHERE TAGID=1001").arg(column)).toString(), "50% full%20");
    EXPECT_EQ(Post(operatorBrowser, "/postcomment.htm", "locid=101&tagid=1001&comment=")->status, 400);
    Browser viewer = As("VIEWER", "V1ew");
    EXPECT_EQ(Post(viewer, "/postcomment.htm", "locid=101&tagid=1001&comment=x")->status, 403);
    // Only the first comment is there: neither the empty one nor the viewer's left a row.
    EXPECT_EQ(Count("TAGCOMMENTS", 1001), 1);
}

TEST_P(DataPostsTest, TheEditPagesOfferTheNameTableAndMarkTheLoggerValues) {
    Browser operatorBrowser = As("OPERATOR", "0per");
    // State offers 3 for the item from 2.5 to 3 and 0 for the item from 0 to 1. The item from 5 to
    // 11 is missing, as it reaches past the tag's maximum of 10.
    const std::string value = operatorBrowser.Get("/editvalue.htm?locid=101&tagid=1003")->body;
    EXPECT_NE(value.find("<select class=\"VALUE\" id=\"VALUE\"><OPTION VALUE=\"3\">Half<OPTION VALUE=\"0\">Off &lt;0&gt;"
                         "</select>"),
              std::string::npos)
        << value;
    EXPECT_NE(operatorBrowser.Get("/editvalue.htm?locid=101&tagid=1001")->body.find(
                  "<input DISABLED class=\"VALUE\" id=\"LOLIM\" type=\"text\" value=\"0.0\">"),
              std::string::npos);
    // Without the configure right this page isn't an error page but a script that closes the
    // window, so the test looks for the script and not for a status.
    EXPECT_NE(operatorBrowser.Get("/editsetpoints.htm?locid=101&tagid=1001")->body.find("<script>CloseWindow();</script>"),
              std::string::npos)
        << "operating is not configuring";

    // An asterisk marks a field that has a logger command. Target and hysteresis got 'T' and 'H'
    // in SetUp and carry one; the high limit's command is an empty string, so its label stays
    // plain.
    Browser config = As("CONFIG", "C0nf");
    const std::string marked = config.Get("/editsetpoints.htm?locid=101&tagid=1001")->body;
    EXPECT_NE(marked.find("<td class=\"LABEL\" id=\"labtarget\">Target value (setpoint)*</td>"
                          "<td class=\"LABEL\" id=\"labhys\">Hysteresis*</td>"),
              std::string::npos)
        << marked;
    EXPECT_NE(marked.find("id=\"labhi\">High limit</td>"), std::string::npos);
    EXPECT_NE(marked.find("<OPTION VALUE=\"901\" SELECTED >m (LVL)\r\n"), std::string::npos);
    EXPECT_NE(marked.find("*Values will be synchronized to the DAQ unit"), std::string::npos);
    // Level x10 has no commands, so not one asterisk may appear anywhere on its page, the footnote
    // included, and its hysteresis field is hidden.
    const std::string plain = config.Get("/editsetpoints.htm?locid=101&tagid=1002")->body;
    EXPECT_EQ(plain.find('*'), std::string::npos) << plain;
    EXPECT_NE(plain.find("id=\"HYS\" style=\"display:none;\""), std::string::npos);
    // With its alarms switched on a tag shows its hysteresis, also without a command for it.
    db->Execute("UPDATE tags SET ALARMFLAGS=120 WHERE TAGID=1002");
    const std::string alarmed = config.Get("/editsetpoints.htm?locid=101&tagid=1002")->body;
    EXPECT_NE(alarmed.find("id=\"labhys\">Hysteresis</td>"), std::string::npos) << alarmed;
    EXPECT_NE(alarmed.find("id=\"HYS\" style=\"display:block;\""), std::string::npos);
    // Looks at the page fetched before the alarms were switched on: with nothing to synchronize,
    // the note is a blank cell.
    EXPECT_NE(plain.find("<td class=\"NOTE\" colspan=\"2\" id=\"labnote\">&nbsp;</td>"), std::string::npos);
}

TEST_P(DataPostsTest, GeneratedTextRepliesNameUtf8AndTheWebRootsFilesKeepTheirType) {
    // The superscript three lies outside ASCII, so it reads correctly in the browser only if the
    // reply's bytes and its named character set agree.
    db->Execute(QStringLiteral("INSERT INTO params (PARID, PARCODE, PARNAME, UNIT) VALUES (903, 'VOL', 'Volume', 'm\u00b3')"));
    WriteWebFile("plain.js", "var a;");
    Browser config = As("CONFIG", "C0nf");
    Browser stranger = NewBrowser();
    const struct {
        Browser* browser;
        const char* path;
    } replies[] = {
        {&config, "/editsetpoints.htm?locid=101&tagid=1001"}, {&config, "/recentvalues.htm?locid=101"},
        {&config, "/recentvalues.xml?locid=101"}, {&config, "/history.csv?locid=101"},
        {&config, "/missing.htm"}, {&config, "/"}, {&stranger, "/recentvalues.htm?locid=101"},
    };
    // Covers pages, XML, CSV, the reply for a missing page and the reply to a browser that hasn't
    // logged in, because generated replies of different kinds must all name the character set.
    for (const auto& reply : replies) {
        const auto result = reply.browser->Get(reply.path);
        ASSERT_TRUE(result) << reply.path;
        const std::string type = result->get_header_value("Content-Type");
        EXPECT_TRUE(type.starts_with("text/") && type.ends_with("; charset=utf-8")) << reply.path << ": " << type;
    }
    EXPECT_NE(config.Get("/editsetpoints.htm?locid=101&tagid=1001")->body.find("m\u00b3 (VOL)"), std::string::npos);
    // plain.js comes from the web root as it is. The server can't know the encoding of such a
    // file, so its type names none.
    EXPECT_EQ(config.Get("/plain.js")->get_header_value("Content-Type").find("charset"), std::string::npos);
}

// The posts build on each other: each one is compared with the limits the one before it left, and
// only a difference sets a modification bit. Changing the order changes the expected flags.
TEST_P(DataPostsTest, SetpointsKeepTheOrderOfTheLimitsAndFlagOnlyWhatALoggerTakes) {
    Browser config = As("CONFIG", "C0nf");
    // Goes to tag 1001 as CONFIG, which has the configure right on the location; only the values
    // differ from post to post.
    auto post = [&](const std::string& values) {
        return Post(config, "/postsetpoints.htm", "locid=101&tagid=1001&" + values);
    };
    // A range upside down gets a width of 100.
    ASSERT_EQ(post("min=10&max=5&lolo=10&lo=20&target=50&hi=80&hihi=90")->status, 200);
    // The posted minimum of 10 stays and the maximum of 5 becomes 10 + 100 = 110.
    EXPECT_EQ(Limit("MINRANGE"), 10);
    EXPECT_EQ(Limit("MAXRANGE"), 110);
    // Changed: low limit and target (their bits) and the high limit (no command: no bit);
    // the stale high-limit bit and the bit above 0x1FF go, 0x01 stays.
    db->Execute("UPDATE tags SET MODIFICATIONFLAGS=1057 WHERE TAGID=1001");
    // The stored limits are 10, 20, 50, 80 and 90, so low limit, target and high limit change,
    // while the lowest, the highest and the range stay the same and set no bit.
    auto stored = post("min=10&max=110&lolo=10&lo=30&target=40&hi=70&hihi=90&hys=0");
    ASSERT_EQ(stored->status, 200) << stored->body;
    EXPECT_EQ(stored->body, "<html><title>Post Setpoints</title><body><p id=\"outcome\">The setpoints were stored.</p></body></html>");
    // 1057 is 0x400 + 0x20 + 0x01. The first two are dropped, 0x01 is kept, and 0x10 for the low
    // limit and 0x02 for the target are added, which makes 0x13.
    EXPECT_EQ(Limit("MODIFICATIONFLAGS"), 0x01 | 0x10 | 0x02);
    EXPECT_EQ(Limit("HYS"), 2) << "hysteresis 0 keeps the stored one";
    // The modification time must lie within a minute of now, either way.
    EXPECT_LT(std::fabs(Now() - TimeColumn("SELECT MODIFICATIONTIME FROM tags WHERE TAGID=1001")), 60.0 / 86400);

    // Limits that cross: the result keeps the order of the limits.
    struct Case {
        const char* values;
        double lolo, lo, target, hi, hihi;
    };
    // An upper limit pulls down what lies above it. In the first case the high limit of 35 takes
    // low limit and target from 40 to 35. A target outside its limits moves to the nearer one: 5
    // becomes 20, 95 becomes 80. In the last case the highest limit of 30 caps the others, and the
    // low limit of 20 rises to the lowest limit, now also 30.
    const Case cases[] = {
        {"min=0&max=100&lolo=10&lo=40&target=40&hi=35&hihi=50", 10, 35, 35, 35, 50},
        {"min=0&max=100&lolo=10&lo=20&target=5&hi=80&hihi=90", 10, 20, 20, 80, 90},
        {"min=0&max=100&lolo=10&lo=20&target=95&hi=80&hihi=90", 10, 20, 80, 80, 90},
        {"min=0&max=100&lolo=60&lo=20&target=50&hi=80&hihi=30", 30, 30, 30, 30, 30},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(post(c.values)->status, 200) << c.values;
        // Compares the five limits as one list, so that a failure shows the whole order and not
        // just the first wrong value.
        EXPECT_EQ((std::vector<double>{Limit("LOLOLIM"), Limit("LOLIM"), Limit("TARGET"), Limit("HILIM"), Limit("HIHILIM")}),
                  (std::vector<double>{c.lolo, c.lo, c.target, c.hi, c.hihi}))
            << c.values;
    }

    // Name and unit; a unit that does not exist or a value that is no number changes nothing.
    ASSERT_EQ(post("min=0&max=100&lolo=10&lo=20&target=50&hi=80&hihi=90&hys=3&tagname=Level%20A&unitid=902")->status, 200);
    EXPECT_EQ(Column("SELECT TAGNAME FROM tags WHERE TAGID=1001").toString(), "Level A");
    EXPECT_EQ(Limit("PARID"), 902);
    EXPECT_EQ(Limit("HYS"), 3);
    // The three refused posts fail on an unknown unit, a decimal comma and a missing low limit.
    // Each also carries lolo=1, so the 10 read back below shows that no part of them was stored.
    EXPECT_EQ(post("min=0&max=100&lolo=1&lo=20&target=50&hi=80&hihi=90&unitid=999")->status, 400);
    EXPECT_EQ(post("min=0&max=100&lolo=1&lo=2,5&target=50&hi=80&hihi=90")->status, 400);
    EXPECT_EQ(post("min=0&max=100&lolo=1&target=50&hi=80&hihi=90")->status, 400);
    EXPECT_EQ(Limit("LOLOLIM"), 10);
    Browser operatorBrowser = As("OPERATOR", "0per");
    EXPECT_EQ(Post(operatorBrowser, "/postsetpoints.htm", "locid=101&tagid=1001&min=0&max=100&lolo=1&lo=20&target=50&hi=80&hihi=90")->status,
              403);
    EXPECT_EQ(Limit("LOLOLIM"), 10);
}

TEST_P(DataPostsTest, OneLimitByItsCodeAndDeletingATagNeedTheConfigureRight) {
    Browser config = As("CONFIG", "C0nf");
    // These codes name no setpoint the page accepts, so the reply is 400 even though value and
    // rights are in order.
    for (const char* action : {"15", "24", "0"}) {
        EXPECT_EQ(Post(config, "/postsetpoint.htm", std::string("locid=101&tagid=1001&value=1&action=") + action)->status, 400) << action;
    }
    EXPECT_EQ(Post(config, "/postsetpoint.htm", "locid=101&tagid=1001&action=19&value=3,5")->status, 400);
    ASSERT_EQ(Post(config, "/postsetpoint.htm", "locid=101&tagid=1001&action=19&value=60")->status, 200);
    // Code 19 is the low limit. Raised from 20 to 60 it passes the target of 50, which moves up
    // with it; the high limit of 80 isn't reached and stays.
    EXPECT_EQ((std::vector<double>{Limit("LOLIM"), Limit("TARGET"), Limit("HILIM")}), (std::vector<double>{60, 60, 80}));
    // The outcome line says what was stored, or that nothing changed.
    struct Outcome {
        const char* post;
        const char* says;
    };
    // The order of the rows matters, as each starts from what the one before it stored. The low
    // limit goes from 60 to 30; then 5 lies under the lowest limit of 10 and is stored as 10, so
    // the next post of 10 changes nothing. The hysteresis is still the 2 from SetUp when -1 is
    // refused.
    const Outcome outcomes[] = {
        {"action=19&value=30", "The low limit was stored: 30."},
        {"action=19&value=5", "The low limit was stored as 10, not 5, to keep the order of the limits."},
        {"action=19&value=10", "Nothing was changed: the low limit already was 10."},
        {"action=23&value=-1", "Nothing was changed: a negative hysteresis is ignored; the hysteresis stays 2."},
        {"action=23&value=0.5", "The hysteresis was stored: 0.5."},
    };
    for (const Outcome& outcome : outcomes) {
        const auto reply = Post(config, "/postsetpoint.htm", std::string("locid=101&tagid=1001&") + outcome.post);
        ASSERT_EQ(reply->status, 200) << outcome.post;
        EXPECT_NE(reply->body.find(std::string("<p id=\"outcome\">") + outcome.says + "</p>"), std::string::npos)
            << outcome.post << ": " << reply->body;
    }
    EXPECT_EQ(Limit("LOLIM"), 10);
    EXPECT_EQ(Limit("HYS"), 0.5);

    Browser operatorBrowser = As("OPERATOR", "0per");
    EXPECT_EQ(Post(operatorBrowser, "/postdeletetag.htm", "locid=101&tagid=1001")->status, 403);
    EXPECT_EQ(Limit("LOCID"), 101);
    ASSERT_EQ(Post(config, "/postdeletetag.htm", "locid=101&tagid=1001")->status, 200);
    // Deleting keeps the row and moves the tag to location 3.
    EXPECT_EQ(Limit("LOCID"), 3);
    // The request still says locid=101, where CONFIG may configure, but the tag now lives in
    // location 3. The tag's real location decides, not the one in the request.
    EXPECT_EQ(Post(config, "/postdeletetag.htm", "locid=101&tagid=1001")->status, 403) << "only a view right on Deleted Items";
    Browser admin = As("ADMINISTRATOR", kAdminPassword);
    EXPECT_EQ(Post(admin, "/postdeletetag.htm", "locid=101&tagid=1001")->status, 200);
}

// A raised alarm is a positive number in the tag's alarm column, and acknowledging it makes the
// number negative. SetUp raised the high alarm as 17 and the low alarm as 18.
TEST_P(DataPostsTest, AnAcknowledgedAlarmTellsTheMessengerOnceAndSaysWhenItCouldNot) {
    Browser viewer = As("VIEWER", "V1ew");
    EXPECT_EQ(Post(viewer, "/postalarmaction.htm", "locid=101&tagid=1001&action=36")->status, 403);
    Browser operatorBrowser = As("OPERATOR", "0per");
    for (const char* action : {"40", "0"}) {
        EXPECT_EQ(Post(operatorBrowser, "/postalarmaction.htm", std::string("locid=101&tagid=1001&action=") + action)->status, 400);
    }
    EXPECT_EQ(Post(operatorBrowser, "/postalarmaction.htm", "locid=101&tagid=1001&action=33")->status, 500) << "no MINALARM column";
    EXPECT_EQ(Limit("HIALARM"), 17);
    // None of the four refused posts may have reached the messenger, or the counts further on
    // would be wrong.
    EXPECT_TRUE(messenger->Requests().isEmpty());

    auto acted = Post(operatorBrowser, "/postalarmaction.htm", "locid=101&tagid=1001&action=36");
    ASSERT_EQ(acted->status, 200) << acted->body;
    // Action 36 turns 17 into -17, and the messenger gets the positive number as its sequence
    // number.
    EXPECT_EQ(Limit("HIALARM"), -17);
    ASSERT_EQ(RequestsOf(*messenger, 1, 17).size(), 1);
    EXPECT_EQ(RequestsOf(*messenger, 1, 17).first().IntValue("sequencenumber"), 17);
    // The alarm number is already negative, so the second post succeeds without changing it, and
    // the messenger's count stays at one.
    auto again = Post(operatorBrowser, "/postalarmaction.htm", "locid=101&tagid=1001&action=36");
    EXPECT_EQ(again->status, 200);
    EXPECT_NE(again->body.find("There was no raised alarm to acknowledge."), std::string::npos);
    EXPECT_EQ(messenger->Requests().size(), 1);

    // A messenger that refuses: the alarm is acknowledged, and the reply says the rest failed.
    messenger->SetAnswer(TestMessenger::Answer::Refuse);
    auto unsent = Post(operatorBrowser, "/postalarmaction.htm", "locid=101&tagid=1001&action=51");
    EXPECT_EQ(unsent->status, 502) << unsent->body;
    EXPECT_NE(unsent->body.find("the messenger was not told"), std::string::npos);
    // The database change stays although the messenger refused: 18 has become -18 behind the 502
    // reply.
    EXPECT_EQ(Limit("LOALARM"), -18);
    messenger->SetAnswer(TestMessenger::Answer::Accept);
    // Raises the high alarm again under a new number, because the old one has been acknowledged.
    // The 19 expected in the last request shows that the current number is sent and not the
    // earlier 17.
    db->Execute("UPDATE tags SET HIALARM=19 WHERE TAGID=1001");
    ASSERT_EQ(Post(operatorBrowser, "/postalarmaction.htm", "locid=101&tagid=1001&action=52")->status, 200);
    EXPECT_EQ(Limit("HIALARM"), -19);
    ASSERT_EQ(Solves(*messenger).size(), 2);
    EXPECT_EQ(Solves(*messenger).last().IntValue("sequencenumber"), 19);
}

// A limit posted from the browser reaches the data collector's next collection of
// limit changes for its logger.
TEST_P(DataPostsTest, APostedLimitReachesTheCollectorsNextLimitChangeCollection) {
    // L100 is the code under which the collector's side asks for this logger's changes below;
    // CONFIG needs right 3 here as well, since its rights on Plant belong to another location.
    db->Execute("INSERT INTO locations (LOCID, PARENTLOCID, DAQID, DAQCODE, LOCNAME, LOCCODE) "
                "VALUES (102, 2, 0, 'L100', 'Logger', 'LOG')");
    db->Execute("INSERT INTO locationusers (LOCID, USERID, ACCESSRIGHT) VALUES (102, 7, 3)");
    // Only the low limit has a command and the flags start at 0, so a set bit can only come from
    // the post. The 12.5 fits between the lowest limit of 0 and the target of 50 and is stored
    // unchanged.
    db->Execute("INSERT INTO tags (TAGID, LOCID, PARID, TAGCODE, TAGNAME, DAQTAG, TAGTYPE, MINRANGE, LOLOLIM, LOLIM, "
                "TARGET, HILIM, HIHILIM, MAXRANGE, FACTOR, CNVTABLEID, LOGFLAGS, LOLIMCMD, MODIFICATIONFLAGS) "
                "VALUES (3001, 102, 901, 'TEMP', 'TEMP', 'T1', 0, 0, 0, 0, 50, 100, 100, 100, 1, 0, 0, 'L', 0)");
    Browser config = As("CONFIG", "C0nf");
    ASSERT_EQ(Post(config, "/postsetpoint.htm", "locid=102&tagid=3001&action=19&value=12.5")->status, 200);
    EXPECT_EQ(Limit("MODIFICATIONFLAGS", 3001), 0x10);

    // The collector's side gets only the connection string and the logger's code, so the change
    // has to reach it through the database.
    const auto changes = qorv::testing::CollectLimitChanges(testDatabase->ConnectionString(), "L100");
    ASSERT_EQ(changes.size(), 1u);
    const TSyncRecord& record = changes.front().record;
    EXPECT_EQ(record.ChangeFlags & 0x10, 0x10);
    // 12.5 has an exact binary form, so comparing for equality is reliable here.
    EXPECT_EQ(record.LowLimit, 12.5);
}

// Tests written with TEST_P run only once their suite has been instantiated; this line does that
// for the tests above.
QORV_INSTANTIATE_DATABASE_TEST(DataPostsTest);

}  // namespace
