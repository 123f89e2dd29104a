/*
 * Seeds a database with one location and runs a web server over it in the benchmark's own process.
 * PrepareWebLocation comes first, on an open database; TBenchWebServer then takes that database
 * together with a connection string, which must lead to the same data for its pool to serve the
 * seeded rows. After Start succeeds, Port tells clients where to connect, and LogInAsAdministrator
 * turns the seeded account into a cookie header for their requests. The seeding and the login
 * share kWebPassword, so they stay in step.
 */
#pragma once

// What the web server's benchmarks on a location share: the location 101 "Plant" with
// `tags` tags from TAGID 1001 (each with a recent value), the administrator with the
// password kWebPassword, and the server stack answering on a free loopback port.
// Header-only.

#include <httplib.h>

#include <QString>
#include <cstdio>
#include <memory>
#include <string>

#include "datastore/common/password_scrambling.h"
#include "datastore/common/user_codes.h"
#include "datastore/schema/schema_locations.h"
#include "datastore/schema/schema_params_units.h"
#include "datastore/schema/schema_tags.h"
#include "datastore/schema/schema_users.h"
#include "datastore/schema/schema_values.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "webserver/core/database_pool.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/core/server_properties.h"
#include "webserver/core/web_http_server.h"
#include "webserver/pages/web_pages.h"

namespace bench {

inline const char* const kWebPassword = "bench-pass";

inline void Run(TVardelDatabase& db, const QString& sql) { db.Execute(sql); }

// Stops at the first table check that fails and returns false before any row is written. Only
// users is emptied; the other rows are added to what the tables already hold.
inline bool PrepareWebLocation(TVardelDatabase& db, int tags) {
    for (auto check : {CheckUsersTable, CheckAccessLogTable, CheckLocationsTable, CheckLocationUsersTable,
                       CheckParamsTable, CheckTagsTable, CheckRecentValuesTable, CheckMeasurementsTable}) {
        if (!check(&db)) {
            std::fprintf(stderr, "schema: %s\n", qPrintable(db.LastError));
            return false;
        }
    }
    // Frees USERID 1 and leaves the administrator as the only user.
    Run(db, "DELETE FROM users");
    TADOQuery* query = NewQuery(&db, false);
    // ROOTLOCID 2 is also the PARENTLOCID of location 101, which puts the location directly below
    // this user's root.
    query->SetSQL("INSERT INTO users (USERID, USERCODE, USERNAME, USERPSW, USERRIGHT, ROOTLOCID) "
                  "VALUES (1, :code, 'ADMINISTRATOR', :psw, 1, 2)");
    // The code is computed from the same name that is stored as USERNAME and sent at login; change
    // all three together.
    SetQueryParam(query->Parameters, "code", ComputeKeyedCode("ADMINISTRATOR", "USER", UserCodeConstant, 8), false, 0);
    SetQueryParam(query->Parameters, "psw", ScramblePassword(kWebPassword), false, 0);
    query->ExecSQL();
    Run(db, "INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE, REFRESHRATE) VALUES (101, 2, 'Plant', 'P', 10)");
    Run(db, "INSERT INTO params (PARID, PARNAME, UNIT) VALUES (901, 'Temperature', 'degC')");
    // One transaction spans all tags: 500 tags make 1000 inserts, which would otherwise each
    // commit on their own.
    db.BeginTrans();
    for (int i = 0; i < tags; ++i) {
        // For i = 0 this gives TAGID 1001, code T1001, name "Tag 1001" and ORDERNR 0.
        const int id = 1001 + i;
        Run(db, QString("INSERT INTO tags (TAGID, LOCID, PARID, TAGCODE, TAGNAME, TAGTYPE, DECIMALS, MINRANGE, MAXRANGE, "
                        "LOLOLIM, LOLIM, HILIM, HIHILIM, TARGET, TIMELIM, DISPLAYRIGHT, ORDERNR, MODIFICATIONFLAGS) "
                        "VALUES (%1, 101, 901, 'T%1', 'Tag %1', 0, 1, 0, 100, 5, 10, 90, 95, 50, 0.1, 4095, %2, 0)")
                    .arg(id)
                    .arg(i));
        query->SetSQL("INSERT INTO recentvalues (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (:id, :t, 1)");
        SetQueryParam(query->Parameters, "id", id, false, 0);
        SetQueryParam(query->Parameters, "t", Now(), true, 0);
        query->ExecSQL();
    }
    db.CommitTrans();
    FreeQuery(&db, query);
    return true;
}

// Logs the client in as the administrator; the session cookie to send with its requests.
inline httplib::Headers LogInAsAdministrator(httplib::Client& client) {
    auto login = client.Get(("/index.htm?user=ADMINISTRATOR&password=" + std::string(kWebPassword)).c_str());
    std::string cookie;
    if (login && login->has_header("Set-Cookie")) {
        const std::string set = login->get_header_value("Set-Cookie");
        // Keeps only the name=value pair: "a=b; Path=/" becomes "a=b". Without a semicolon the
        // whole header value is kept.
        cookie = set.substr(0, set.find(';'));
    }
    // After a failed request or a reply without Set-Cookie, the cookie value is empty.
    return {{"Cookie", cookie}};
}

// The web server on `connection` with its web root in `webData`; every client may keep
// its session although all log in as the same user.
struct TBenchWebServer {
    TBenchWebServer(const QString& connection, TVardelDatabase& db, const QString& webData, int clients)
        : properties(webData), pool(connection), sessions(std::chrono::hours(1), 10000, clients),
          dispatcher(&pool, &properties, &sessions, nullptr, nullptr), server(dispatcher) {
        for (int i = 0; i < db.ExtToMime.Count(); ++i) properties.MimeTypes.Add(db.ExtToMime[i]);
        pool.BuildPool(&db);
        RegisterWebPages(dispatcher);
    }
    ~TBenchWebServer() { Stop(); }
    bool Start() {
        TWebListenOptions options;
        // Port 0 lets the system pick a free port, so read Port() only after Start.
        options.Port = 0;
        options.Address = "127.0.0.1";
        QString error;
        if (server.Setup(options, &error) && server.Start(&error)) return true;
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    void Stop() {
        // The server stops before the connections are freed, because its dispatcher holds the
        // pool.
        server.Stop();
        pool.FreeConnections();
    }
    int Port() const { return server.Port(); }

    // Declaration order matters: the dispatcher takes pointers to the three members above it and
    // the server takes the dispatcher, so each is built after what it uses and destroyed before
    // it.
    TServerProperties properties;
    TDatabasePool pool;
    TSessionManager sessions;
    TRequestDispatcher dispatcher;
    TWebHttpServer server;
};

}  // namespace bench
