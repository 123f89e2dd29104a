#pragma once

// A web server over a database with the location, tag and value tables, and helpers
// that add tags and values.

#include <QString>

#include "tests/webserver/web_fixture.h"

namespace qorv::testing {

class WebTagsTest : public WebServerTest {
protected:
    void SetUp() override;

    void AddTag(int id, int loc, int par, const QString& name, int type, int decimals, double min, double max,
                double lolo, double lo, double hi, double hihi, double target, double timeLimit, int right, int order,
                const QString& code = QString());
    // The value in MEASUREMENTS, and with `recent` in RECENTVALUES too.
    void AddValue(int tagId, TDateTime time, double value, bool recent = false);
    // Makes the dispatcher with every page and starts listening.
    void StartWithPages();
};

}  // namespace qorv::testing
