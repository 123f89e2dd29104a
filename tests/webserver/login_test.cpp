// Logging in through the real server: form parameters, Basic and Digest, the access
// log, the session id a login gets, and logging out.
#include <gtest/gtest.h>

#include <thread>

#include "datastore/sql/query.h"
#include "tests/webserver/web_fixture.h"
#include "webserver/core/authentication.h"
#include "webserver/core/request_context.h"

using namespace qorv::testing;

namespace {

// Only the first colon separates the two parts for the server, so a user name given here must not
// contain one. Basic("SMITH", "wrong") encodes "SMITH:wrong" and gives "Basic U01JVEg6d3Jvbmc=".
std::string Basic(const std::string& user, const std::string& password) {
    return "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

// Each Digest way other than Digest itself spoils exactly one thing about an otherwise correct
// login, so a 401 points to that one check.
enum class Way {
    Params, Basic, ParamsOverBasic, Digest, DigestStaleNonce, DigestPlainPassword, DigestUnchallenged,
    DigestForeignRealm, DigestOtherUri, DigestSpentNonce, DigestExpiredNonce
};

// One row of the matrix. Apart from "401", the expected text is searched for in the page body, so
// it must be wording the page really contains.
struct LoginCase {
    const char* name;
    Way way;
    const char* user;
    const char* password;
    const char* expect;  // "index page", "account expired" or "401"
};

class LoginTest : public WebServerTest {};

TEST_P(LoginTest, LoginMatrix) {
    StartServer();
    // Every case is checked for real: the failures before must not hold the next back.
    dispatcher->LoginGuards().WebAddressUsers.SetHoldTimes(0, 0);
    // The rows with wrong credentials come before good ones from the same client, so a hold left
    // by either guard would turn an expected 200 into a refusal.
    dispatcher->LoginGuards().WebAddresses.SetHoldTimes(0, 0);
    const LoginCase cases[] = {
        {"form parameters", Way::Params, "ADMINISTRATOR", kAdminPassword, "index page"},
        {"name in lower case", Way::Params, "administrator", kAdminPassword, "index page"},
        {"password in another case", Way::Params, "ADMINISTRATOR", "adm1n-pass", "401"},
        {"unknown user", Way::Params, "NOBODY", kAdminPassword, "401"},
        {"Basic", Way::Basic, "Smith", "Sm1th", "index page"},
        {"Basic with a wrong password", Way::Basic, "SMITH", "wrong", "401"},
        {"parameters win over Basic", Way::ParamsOverBasic, "SMITH", "Sm1th", "index page"},
        {"Digest", Way::Digest, "smith", "Sm1th", "index page"},
        {"Digest with a stale nonce", Way::DigestStaleNonce, "SMITH", "Sm1th", "401"},
        {"Digest carrying the plain password", Way::DigestPlainPassword, "SMITH", "Sm1th", "401"},
        {"Digest without a challenge", Way::DigestUnchallenged, "SMITH", "Sm1th", "401"},
        {"Digest for a realm of the client's choosing", Way::DigestForeignRealm, "SMITH", "Sm1th", "401"},
        {"Digest for another uri", Way::DigestOtherUri, "SMITH", "Sm1th", "401"},
        {"Digest answering a nonce already answered", Way::DigestSpentNonce, "SMITH", "Sm1th", "401"},
        {"Digest answering an expired nonce", Way::DigestExpiredNonce, "SMITH", "Sm1th", "401"},
        {"expired user", Way::Params, "OLDUSER", "Old", "account expired"},
        {"expired administrator", Way::Params, "OLDADMIN", "Old", "index page"},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new browser for each row starts without a cookie; otherwise the session of an earlier
        // successful row would let a wrong password through.
        Browser browser = NewBrowser();
        const std::string uri = "/index.htm";
        auto send = [&]() -> httplib::Result {
            switch (c.way) {
            case Way::Params:
                return browser.Get(uri + "?user=" + c.user + "&password=" + c.password);
            case Way::Basic:
                return browser.Get(uri, {{"Authorization", Basic(c.user, c.password)}});
            case Way::ParamsOverBasic:
                // The header names another user with a wrong password, so the index page can only
                // come from the parameters.
                return browser.Get(uri + "?user=" + c.user + "&password=" + c.password,
                                   {{"Authorization", Basic("ADMINISTRATOR", "wrong")}});
            case Way::DigestUnchallenged:
                // This nonce has the 24 characters of a real one, but no request was made before
                // it, so the server has issued no challenge to this browser.
                return browser.Get(
                    uri, {{"Authorization", DigestHeader(c.user, c.password, "00112233445566778899AABB", uri)}});
            default: {
                // The remaining ways begin with a request without credentials, whose 401 carries
                // the nonce to answer.
                const std::string nonce = NonceOf(browser.Get(uri));
                EXPECT_EQ(nonce.size(), 24u);
                // The stale way has received a challenge too, but answers a different nonce of the
                // same length.
                const std::string used = c.way == Way::DigestStaleNonce ? "00112233445566778899AABB" : nonce;
                const std::string response = c.way == Way::DigestPlainPassword ? c.password : std::string();
                // The response is worked out consistently for the realm it names, so only a
                // comparison with the server's own realm can refuse it.
                const std::string realm = c.way == Way::DigestForeignRealm ? "attacker-chosen" : kRealm;
                // Here the uri in the header differs from the one actually requested.
                const std::string answered = c.way == Way::DigestOtherUri ? "/totally/other" : uri;
                // A wrong answer uses the nonce up. The correct answer sent afterwards must still
                // get 401, which shows that a nonce is good for one attempt, not for one success.
                if (c.way == Way::DigestSpentNonce) {
                    browser.Get(uri, {{"Authorization", DigestHeader(c.user, "wrong", nonce, uri)}});
                }
                // The lifetime shrinks only after the nonce was issued. After 5 ms of sleep the
                // nonce is older than the 1 ms allowed, so the correct answer comes too late.
                if (c.way == Way::DigestExpiredNonce) {
                    dispatcher->LoginGuards().DigestNonceLifetime = std::chrono::milliseconds(1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                auto result = browser.Get(
                    uri, {{"Authorization", DigestHeader(c.user, c.password, used, answered, response, realm)}});
                // The dispatcher serves all rows, so the lifetime is set back before the next one;
                // with 1 ms left in place, later nonces could expire before they are answered.
                dispatcher->LoginGuards().DigestNonceLifetime = std::chrono::minutes(5);
                return result;
            }
            }
        };
        httplib::Result result = send();
        ASSERT_TRUE(result);
        if (std::string(c.expect) == "401") {
            EXPECT_EQ(result->status, 401);
            EXPECT_NE(result->body.find("E001. Unauthorized!"), std::string::npos);
            EXPECT_EQ(NonceOf(result).size(), 24u) << "a fresh challenge";
        } else {
            EXPECT_EQ(result->status, 200);
            // An expired user also gets status 200, so only the body tells the two outcomes apart.
            EXPECT_NE(result->body.find(c.expect), std::string::npos) << result->body;
            // Logged in: the next request needs no credentials.
            auto again = browser.Get("/index.htm");
            ASSERT_TRUE(again);
            EXPECT_EQ(again->status, 200);
        }
    }
}

TEST_P(LoginTest, ALoginGetsANewSessionIdAndTheOldOneIsWorthless) {
    StartServer();
    Browser browser = NewBrowser();
    // A challenge keeps no session; the light login page has one.
    ASSERT_EQ(browser.Get("/index.htm")->status, 401);
    EXPECT_TRUE(browser.cookie.empty());
    ASSERT_EQ(browser.Get("/index_fb.htm")->status, 200);
    // The id from before the login is kept here because the login below replaces the browser's
    // cookie.
    const std::string before = browser.cookie;
    ASSERT_EQ(before.size(), 48u);
    auto result = browser.Get("/index.htm?user=ADMINISTRATOR&password=" + std::string(kAdminPassword));
    ASSERT_EQ(result->status, 200);
    const std::string cookie = result->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(browser.cookie, before);

    Browser stranger = NewBrowser();
    // The old id is presented by a second browser, as by someone who knew it before the login. It
    // must not lead into the session that has since logged in.
    stranger.cookie = before;
    EXPECT_EQ(stranger.Get("/index.htm")->status, 401);
    // Asked last, so it also shows that the stranger's try with the old id did not end the real
    // session.
    EXPECT_EQ(browser.Get("/index.htm")->status, 200);
}

TEST_P(LoginTest, LoginsFromOtherAddressesAreLoggedButNotFrom127001) {
    StartServer();
    Browser local = NewBrowser();
    ASSERT_TRUE(local.LogIn("ADMINISTRATOR", kAdminPassword));
    EXPECT_EQ(CountRows("ACCESSLOG"), 0);

    // The first argument is the address the request comes from, as the REMOTEIP check below
    // confirms. "Connection: close" lets the reply end with the connection.
    const std::string reply = RawRequest(
        "127.0.0.2", port,
        "GET /index.htm?user=SMITH&password=Sm1th HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_NE(reply.find("index page"), std::string::npos) << reply;
    EXPECT_EQ(CountRows("ACCESSLOG"), 1);
    TADOQuery* query = NewQuery(db, true);
    query->SetSQL("SELECT USERID, REMOTEIP, TIMEOFACCESS FROM ACCESSLOG");
    query->Open();
    // From here to FreeQuery the checks are EXPECT, not ASSERT: a failing ASSERT would return
    // early and leave the query unreleased.
    EXPECT_EQ(query->FieldByName("USERID")->AsInteger(), 2);
    EXPECT_EQ(query->FieldByName("REMOTEIP")->AsString(), "127.0.0.2");
    // Date-times count in days, so 1.0 / 1440 allows a difference of one minute.
    EXPECT_NEAR(query->FieldByName("TIMEOFACCESS")->AsDateTime(), Now(), 1.0 / 1440);
    FreeQuery(db, query);
}

// A second POST to the index page logs out even with the right credentials; the next
// request with credentials logs in again.
TEST_P(LoginTest, PostingToTheIndexPageLogsOut) {
    StartServer();
    Browser browser = NewBrowser();
    // The same text serves as form body and as query string. It is not percent-encoded, so the
    // password must contain no character that would need it.
    const std::string credentials = "user=ADMINISTRATOR&password=" + std::string(kAdminPassword);
    ASSERT_EQ(browser.Post("/index.htm", credentials)->status, 200);
    EXPECT_EQ(browser.Post("/index.htm", credentials)->status, 401);
    // Without credentials this can only succeed through the session, so the 401 shows that the
    // POST ended the login and did not merely refuse the one request.
    EXPECT_EQ(browser.Get("/index.htm")->status, 401);
    EXPECT_EQ(browser.Get("/index.htm?" + credentials)->status, 200);
}

// TEST_P only defines the tests; they run with the parameters this instantiation gives them.
QORV_INSTANTIATE_DATABASE_TEST(LoginTest);

// The Digest example of RFC 2069, computed independently of the server's code.
TEST(DigestResponse, MatchesAnIndependentVectorAndNeverTakesThePasswordAsResponse) {
    TIdVardelContext context;
    context.UserName = "Mufasa";
    context.DigestRealm = "testrealm@host.com";
    context.DigestUri = "/dir/index.html";
    // With this flag set, Password holds the client's computed response instead of a password.
    context.DigestCredentials = true;
    const QString nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    context.Password = "19D4B8454CDA79EB81F1A77AFBAAD8A4";  // any letter case
    EXPECT_TRUE(CheckDigestResponse(context, "GET", nonce, "CircleOfLife"));
    // The hex digits of the response may be in either case, but the stored password may not:
    // another case gives another hash.
    EXPECT_FALSE(CheckDigestResponse(context, "GET", nonce, "circleoflife"));
    // The method is part of the hash, so a response made for GET is no use for POST.
    EXPECT_FALSE(CheckDigestResponse(context, "POST", nonce, "CircleOfLife"));
    EXPECT_FALSE(CheckDigestResponse(context, "GET", QString(), "CircleOfLife"));
    context.Password = "CircleOfLife";
    EXPECT_FALSE(CheckDigestResponse(context, "GET", nonce, "CircleOfLife"));
    context.DigestCredentials = false;  // the same text typed into the login form
    EXPECT_TRUE(CheckDigestResponse(context, "GET", nonce, "CircleOfLife"));
    // MD5 gives 16 bytes, written as 32 hex digits.
    EXPECT_EQ(Md5HexLower("CircleOfLife").size(), 32);
}

}  // namespace

namespace {

// The password is masked under every spelling the parameter reader takes for "password".
TEST(LoggedRequestLine, MasksThePasswordByItsDecodedName) {
    // The logged name keeps the spelling it was sent in, and only the value is cut, up to the next
    // "&". "pass%77ord" counts because %77 is "w"; "passwords" stays whole because the complete
    // name must match.
    const struct {
        const char* target;
        const char* logged;
    } cases[] = {
        {"/index.htm?user=V&password=x", "/index.htm?user=V&password="},
        {"/index.htm?user=V&pass%77ord=x", "/index.htm?user=V&pass%77ord="},
        {"/index.htm?PASSWORD=x&a=1", "/index.htm?PASSWORD=&a=1"},
        {"/index.htm?%70assword=x%20y", "/index.htm?%70assword="},
        {"/index.htm?passwords=x", "/index.htm?passwords=x"},
    };
    for (const auto& c : cases) {
        httplib::Request request;
        request.method = "GET";
        request.version = "HTTP/1.1";
        request.target = c.target;
        // The expected texts contain "%77" and "%70", but a single arg() call does not search the
        // inserted text for placeholders, so they come through unchanged.
        EXPECT_EQ(LoggedRequestLine(request), QStringLiteral("GET %1 HTTP/1.1").arg(QLatin1String(c.logged)));
    }
}

class SessionCapTest : public WebServerTest {};

// One user's many logins push out only that user's own sessions, and a client that
// sends its cookie back keeps its one session.
TEST_P(SessionCapTest, OneUsersLoginsNeverEndAnotherUsersSession) {
    // Set before StartServer, so that the server starts with these small limits. The 60 logins
    // below exceed both 30 and 4.
    sessions = std::make_unique<TSessionManager>(std::chrono::hours(1), 30, 4);
    StartServer();
    Browser admin = NewBrowser();
    ASSERT_TRUE(admin.LogIn("ADMINISTRATOR", kAdminPassword));
    for (int i = 0; i < 60; ++i) {
        // Without a cookie to send back, each of these logins needs a session of its own.
        Browser cookieless = NewBrowser();
        ASSERT_EQ(cookieless.Get("/index.htm", {{"Authorization", Basic("SMITH", "Sm1th")}})->status, 200);
    }
    // 4 + 1 + 1 = 6, where keeping every login would give at least 61.
    EXPECT_LE(sessions->Count(), 6u) << "four of SMITH's, the administrator's and at most one more";
    EXPECT_EQ(admin.Get("/index.htm")->status, 200) << "the administrator is still logged in";

    Browser keeping = NewBrowser();
    // Counted before the new browser's first login, which may add one session; the four logins
    // after it must add none.
    const std::size_t before = sessions->Count();
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(keeping.Get("/index.htm", {{"Authorization", Basic("SMITH", "Sm1th")}})->status, 200);
    }
    EXPECT_LE(sessions->Count(), before + 1) << "the cookie brings back the same session";
    EXPECT_EQ(admin.Get("/index.htm")->status, 200);
}

QORV_INSTANTIATE_DATABASE_TEST(SessionCapTest);

}  // namespace
