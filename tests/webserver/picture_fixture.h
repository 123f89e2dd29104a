#pragma once

// A web server over a database with locations, tags with values and stored charts, under
// a time zone with summer time; requests that need the main thread to draw pictures are
// sent from a helper thread while the test's thread serves the drawings.

#include <QImage>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <utility>

#include "tests/webserver/web_fixture.h"
#include "webserver/core/request_context.h"

namespace qorv::testing {

struct TTestTag {
    int Id;
    int LocId;
    const char* Name;
    int Type = 0;
    double MinRange = 0, MaxRange = 100;
    double LoLoLim = 0, LoLim = 0, HiLim = 100, HiHiLim = 100;
    int DisplayRight = 0xFFF;
    const char* Unit = "degC";
};

class PicturePagesTest : public WebServerTest {
protected:
    // Runs the main thread's events (the drawings) until `done`, at most 120 s.
    static void ServeDrawingsUntil(const std::function<bool()>& done);
    void SetUp() override;
    void TearDown() override;

    // Runs a statement with ":name" parameters; a name starting with "T_" is a date-time.
    void Exec(const QString& sql, std::initializer_list<std::pair<const char*, QVariant>> values = {});
    void AddTag(const TTestTag& tag);
    void AddValue(int tagId, TDateTime time, double value);

    // The request from a helper thread, with the main thread drawing meanwhile.
    httplib::Result Fetch(Browser& browser, const std::string& path);
    static QImage Picture(const httplib::Result& result);
    // A request context of an administrator on the test database, as the dispatcher
    // makes it (location names as in the session's list).
    std::unique_ptr<TIdVardelContext> AdminContext();

    std::shared_ptr<THttpSession> directSession = std::make_shared<THttpSession>("direct", "", 0);
    QByteArray savedTimeZone;
};

}  // namespace qorv::testing
