#pragma once

// A web server on loopback over a real test database, and a browser that keeps its
// session cookie.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QTemporaryDir>
#include <memory>
#include <string>

#include "datastore/sql/connection.h"
#include "datastore/common/date_time.h"
#include "tests/support/test_database.h"
#include "webserver/core/database_pool.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/core/server_properties.h"
#include "webserver/core/web_http_server.h"

namespace qorv::testing {

inline constexpr const char* kAdminPassword = "Adm1n-Pass";
inline constexpr const char* kRealm = "qorvLumetrax";

class WebServerTest : public DatabaseTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Users: ADMINISTRATOR (right 1, kAdminPassword), SMITH (right 2, "Sm1th"),
    // OLDUSER (right 2, "Old", expired), OLDADMIN (right 1, "Old", expired).
    void AddUser(int id, const QString& name, const QString& password, int right, TDateTime expiry = 0,
                 const QString& profile = QString());
    // Makes what the server needs and is not made yet (properties, pool, sessions, dispatcher).
    void MakeDispatcher();
    // Starts listening (after the test has changed what it needs).
    void StartServer(const TWebListenOptions& options = TWebListenOptions());
    void StopServer();
    // A file in the web root (relative path with "/"), made with its folders.
    void WriteWebFile(const QString& relative, const QByteArray& content);
    int CountRows(const QString& table);

    struct Browser {
        WebServerTest* test;
        std::string cookie;
        std::string formToken;  // what the server's pages post back as "token"
        std::string host = "127.0.0.1";
        httplib::Result Get(const std::string& path, httplib::Headers headers = {});
        httplib::Result Post(const std::string& path, const std::string& body, httplib::Headers headers = {});
        httplib::Result Send(const std::string& method, const std::string& path, const std::string& body,
                             httplib::Headers headers,
                             const std::string& contentType = "application/x-www-form-urlencoded");
        // Logs in with the login form's parameters; true when the index page came.
        bool LogIn(const std::string& user, const std::string& password);
    };
    Browser NewBrowser() { return Browser{this, {}, {}}; }

    QTemporaryDir webRoot;
    std::unique_ptr<TServerProperties> properties;
    std::unique_ptr<TDatabasePool> pool;
    std::unique_ptr<TSessionManager> sessions;
    std::unique_ptr<TRequestDispatcher> dispatcher;
    std::unique_ptr<TWebHttpServer> server;
    int port = 0;
};

// The raw reply to a request sent from the local address `from` (e.g. 127.0.0.2).
std::string RawRequest(const std::string& from, int port, const std::string& request);

// HTTP Digest as a browser answers it: the nonce of a challenge, and the Authorization
// value of a GET of `uri` (the response given, or the right one for the password).
std::string Md5(const std::string& text);
std::string NonceOf(const httplib::Result& result);
std::string DigestHeader(const std::string& user, const std::string& password, const std::string& nonce,
                         const std::string& uri, const std::string& responseOverride = {},
                         const std::string& realm = kRealm);

}  // namespace qorv::testing
