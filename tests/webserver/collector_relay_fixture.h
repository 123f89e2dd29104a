#pragma once

// A web server with its pages and logger gateway on loopback, linked to the data
// collector's real TCP server (short time-outs, its own station table, import and
// configuration-transfer folders), and an HTTP client that keeps its session cookie.

#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include "collector/core/station_table.h"
#include "tests/support/logger_server.h"
#include "tests/webserver/web_fixture.h"
#include "unattended/status_display.h"
#include "webserver/core/status_sink.h"

namespace qorv::testing {

inline constexpr const char* kCollectorUser = "logger";
inline constexpr const char* kCollectorPassword = "pw";

class CollectorRelayTest : public WebServerTest, public TStatusSink {
protected:
    void SetUp() override;
    void TearDown() override;

    // Status lines of the web server (its request threads write them).
    void ShowStatusLine(const QString& line) override;
    QStringList StatusLines();

    // A station that called recently, so the collector knows its serial number.
    void AddStation(const QString& serialNumber);
    void AddLocation(int id, const QString& code, const QString& daqCode);
    QStringList ImportFiles() const;
    // A file under the web root's "datacollector" folder (relative path with "/").
    QString GatewayPath(const QString& relative) const;
    void WriteGatewayFile(const QString& relative, const QByteArray& content);

    QTemporaryDir collectorFolder;
    TLoggerServerSettings loggerSettings;
    TStationTable stations;
    TStatusDisplay collectorStatus;
    TStatusDisplay collectorErrors;
    TestLoggerServer collector;

private:
    QMutex statusMutex_;
    QStringList statusLines_;
};

}  // namespace qorv::testing
