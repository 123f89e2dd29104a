/*
 * Puts a real web server on a loopback port in front of a test database with four accounts and a
 * temporary web root. SetUp prepares the data, StartServer builds whatever parts a test has not
 * made itself and begins to listen, and TearDown takes them apart before the database goes.
 * Browser acts as one client and carries its session cookie from reply to request. The free
 * functions at the end serve tests that need raw sockets or digest login.
 */
#include "tests/webserver/web_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <regex>
#include <QFileInfo>

#include "datastore/common/password_scrambling.h"
#include "datastore/common/program_names.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/schema/schema_users.h"
#include "datastore/common/user_codes.h"

namespace qorv::testing {

void WebServerTest::SetUp() {
    DatabaseTest::SetUp();
    InitRegistryAndServiceNames();
    ASSERT_TRUE(webRoot.isValid());
    ASSERT_TRUE(CheckUsersTable(db)) << db->LastError.toStdString();
    ASSERT_TRUE(CheckAccessLogTable(db)) << db->LastError.toStdString();
    // Leaves the table empty, so the fixed ids and names below cannot meet rows that are already
    // there.
    db->Execute(QStringLiteral("DELETE FROM USERS"));
    // The fifth argument of AddUser is the expiry and stays out for accounts that do not expire.
    // OLDUSER and OLDADMIN ended one day ago. Right 1 is the administrator's, 2 an ordinary
    // user's.
    AddUser(1, "ADMINISTRATOR", kAdminPassword, 1);
    AddUser(2, "SMITH", "Sm1th", 2);
    AddUser(3, "OLDUSER", "Old", 2, Now() - 1);
    AddUser(4, "OLDADMIN", "Old", 1, Now() - 1);
    // LogIn recognises a successful login by the words "index page", so this text and that check
    // belong together.
    WriteWebFile("index.htm", "<html>index page</html>");
    WriteWebFile("accountexpired.htm", "<html>account expired</html>");
    WriteWebFile("freebasics_fb.htm", "<html>light login</html>");
}

void WebServerTest::TearDown() {
    // The server and the pool's connections have to be gone before the base class closes the
    // database.
    StopServer();
    DatabaseTest::TearDown();
}

void WebServerTest::AddUser(int id, const QString& name, const QString& password, int right, TDateTime expiry,
                            const QString& profile) {
    TADOQuery* query = NewQuery(db, false);
    query->SetSQL(QStringLiteral(
        "INSERT INTO USERS (USERID,USERCODE,USERNAME,USERPSW,USERRIGHT,EXPIRATIONDATE,ROOTLOCID,WEBPROFILE) "
        "VALUES (:id,:code,:name,:psw,:right,:expiry,0,:profile)"));
    SetQueryParam(query->Parameters, "id", id, false, 0);
    // The code is computed from the name as passed, while the name column gets it in upper case.
    // The password is stored scrambled.
    SetQueryParam(query->Parameters, "code", ComputeKeyedCode(name, "USER", UserCodeConstant, 8), false, 0);
    SetQueryParam(query->Parameters, "name", name.toUpper(), false, 0);
    SetQueryParam(query->Parameters, "psw", ScramblePassword(password), false, 0);
    SetQueryParam(query->Parameters, "right", right, false, 0);
    // An expiry of 0 stands for none and is stored as NULL; written as a number it would be a
    // date.
    if (expiry == 0)
        SetQueryParam(query->Parameters, "expiry", QVariant(), true, 0);
    else
        SetQueryParam(query->Parameters, "expiry", expiry, true, 0);
    SetQueryParam(query->Parameters, "profile", profile, false, 0);
    query->ExecSQL();
    FreeQuery(db, query);
}

// Creates only what does not exist yet, so it can be called repeatedly and a test may prepare any
// part beforehand. The order follows the pointers: the dispatcher comes last because it takes the
// other three.
void WebServerTest::MakeDispatcher() {
    if (!properties) properties = std::make_unique<TServerProperties>(webRoot.path());
    // A list that already has entries is left as it is and not completed from the database.
    if (properties->MimeTypes.Count() == 0) {
        for (int i = 0; i < db->ExtToMime.Count(); ++i) properties->MimeTypes.Add(db->ExtToMime[i]);
    }
    if (!pool) {
        pool = std::make_unique<TDatabasePool>(testDatabase->ConnectionString());
        pool->BuildPool(db);
        pool->SetWaitLimit(std::chrono::milliseconds(300));
    }
    if (!sessions) sessions = std::make_unique<TSessionManager>();
    if (!dispatcher) {
        dispatcher = std::make_unique<TRequestDispatcher>(pool.get(), properties.get(), sessions.get(), nullptr, nullptr);
        dispatcher->SetLogonRealm(kRealm);
    }
}

void WebServerTest::StartServer(const TWebListenOptions& options) {
    MakeDispatcher();
    server = std::make_unique<TWebHttpServer>(*dispatcher);
    TWebListenOptions listen = options;
    // Port 0 lets the system choose a free one, so test runs side by side do not collide. The real
    // number is read back after Start. Port, address and threads replace whatever the caller's
    // options said.
    listen.Port = 0;
    listen.Address = "127.0.0.1";
    listen.Threads = 24;
    QString error;
    ASSERT_TRUE(server->Setup(listen, &error)) << error.toStdString();
    ASSERT_TRUE(server->Start(&error)) << error.toStdString();
    port = server->Port();
}

// Takes down in the reverse order of use: the server refers to the dispatcher, which points to the
// sessions and the pool. Each step accepts a missing object, so TearDown may follow a test that
// has already stopped the server or never started one.
void WebServerTest::StopServer() {
    if (server) server->Stop();
    server.reset();
    dispatcher.reset();
    sessions.reset();
    pool.reset();  // the threads' connections go before the database
}

// Creates the folders on the way and replaces an existing file. The file closes when the function
// returns, so the content is on disk before the next request.
void WebServerTest::WriteWebFile(const QString& relative, const QByteArray& content) {
    const QString path = webRoot.path() + "/" + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

int WebServerTest::CountRows(const QString& table) {
    TADOQuery* query = NewQuery(db, true);
    query->SetSQL("SELECT COUNT(*) FROM " + table);
    // COUNT(*) gives one row even for an empty table, so the field can be read without a check for
    // the end.
    query->Open();
    const int count = query->Fields(0)->AsInteger();
    FreeQuery(db, query);
    return count;
}

httplib::Result WebServerTest::Browser::Send(const std::string& method, const std::string& path,
                                             const std::string& body, httplib::Headers headers,
                                             const std::string& contentType) {
    // A new connection for every request: what links the requests of one Browser is the cookie,
    // not the connection.
    httplib::Client client(host, test->port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    // A Cookie header passed by the test wins; the stored session is added only when there is
    // none.
    if (!cookie.empty() && headers.find("Cookie") == headers.end()) headers.emplace("Cookie", std::string(TSessionManager::kCookieName) + "=" + cookie);
    // Anything other than POST or HEAD is sent as GET.
    httplib::Result result = method == "POST"
                                 ? client.Post(path.c_str(), headers, body, contentType.c_str())
                                 : method == "HEAD" ? client.Head(path.c_str(), headers)
                                                    : client.Get(path.c_str(), headers);
    if (result) {
        const std::string tokenKey = std::string(TSessionManager::kFormTokenCookieName) + "=";
        // A reply may set several cookies, each in a header line of its own, so all of them are
        // looked at.
        for (auto [it, end] = result->headers.equal_range("Set-Cookie"); it != end; ++it) {
            // Keeps the name and value and drops the attributes: "a=b; Path=/" becomes "a=b".
            const std::string pair = it->second.substr(0, it->second.find(';'));
            const std::string value = TSessionManager::CookieValue(pair);
            // An empty value leaves the stored session as it was.
            if (!value.empty()) cookie = value;
            if (pair.rfind(tokenKey, 0) == 0) formToken = pair.substr(tokenKey.size());
        }
    }
    return result;
}

httplib::Result WebServerTest::Browser::Get(const std::string& path, httplib::Headers headers) {
    return Send("GET", path, {}, std::move(headers));
}

httplib::Result WebServerTest::Browser::Post(const std::string& path, const std::string& body,
                                             httplib::Headers headers) {
    return Send("POST", path, body, std::move(headers));
}

// User and password go into the address unescaped, so they must not hold characters such as & or
// #. The status alone is not enough: the body must be the index page.
bool WebServerTest::Browser::LogIn(const std::string& user, const std::string& password) {
    auto result = Get("/index.htm?user=" + user + "&password=" + password);
    return result && result->status == 200 && result->body.find("index page") != std::string::npos;
}

std::string RawRequest(const std::string& from, int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string reply;
    // The conditions run from left to right and stop at the first failure; binding has to come
    // before connecting to fix the sender's address.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
        ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        // Reads until the server closes the connection or five seconds pass without data. A
        // request that leaves the connection open therefore returns its reply only after that
        // wait.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply;
}

// The hex digits are lower case, as digest login needs them, because the text is hashed again.
std::string Md5(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

std::string NonceOf(const httplib::Result& result) {
    std::smatch match;
    // Kept in a named variable because the match refers into this string; the nonce is copied out
    // before it goes. No reply, no header or a nonce with other characters than 0-9 and A-F gives
    // an empty string.
    const std::string header = result ? result->get_header_value("WWW-Authenticate") : std::string();
    return std::regex_search(header, match, std::regex("nonce=\"([0-9A-F]+)\"")) ? match[1].str() : std::string();
}

// Computes the older digest form without qop, from the hashes of user:realm:password and of the
// method and address. The method is fixed to GET, so the header does not fit a POST. A non-empty
// responseOverride is sent in place of the computed response, for tests of a wrong answer.
std::string DigestHeader(const std::string& user, const std::string& password, const std::string& nonce,
                         const std::string& uri, const std::string& responseOverride, const std::string& realm) {
    const std::string ha1 = Md5(user + ":" + realm + ":" + password);
    const std::string ha2 = Md5("GET:" + uri);
    const std::string response = responseOverride.empty() ? Md5(ha1 + ":" + nonce + ":" + ha2) : responseOverride;
    return "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" + uri +
           "\", response=\"" + response + "\", algorithm=\"MD5\"";
}

}  // namespace qorv::testing
