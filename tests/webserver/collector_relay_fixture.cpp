/*
 * Brings up the collector before the web server, because the collector's port has to be in the web
 * server's properties, and takes the two down in the reverse order. A test then adds locations to
 * the database and stations to the table given to the collector, and works the pages over HTTP.
 * Status lines from the request threads gather behind a mutex until the test reads them.
 */
#include "tests/webserver/collector_relay_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "datastore/schema/database_check.h"
#include "webserver/pages/web_pages.h"

namespace qorv::testing {

void CollectorRelayTest::SetUp() {
    WebServerTest::SetUp();
    ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
    ASSERT_TRUE(collectorFolder.isValid());
    loggerSettings.ImportDirectory = collectorFolder.filePath("import");
    loggerSettings.ConfigTransferDirectory = collectorFolder.filePath("cfgxfr");
    QDir().mkpath(loggerSettings.ImportDirectory);
    QDir().mkpath(loggerSettings.ConfigTransferDirectory);
    loggerSettings.TcpUser = kCollectorUser;
    loggerSettings.TcpPassword = kCollectorPassword;
    UseShortLoggerTimeouts(loggerSettings.Timeouts);
    // A link stays up between a test's requests however busy the machine is.
    loggerSettings.Timeouts.NextLineMs = 15000;
    collector.Start(loggerSettings, collectorStatus, collectorErrors, stations);
    ASSERT_TRUE(collector.server->Listening());

    properties = std::make_unique<TServerProperties>(webRoot.path());
    properties->CollectorPort = collector.Port();
    properties->CollectorUser = kCollectorUser;
    properties->CollectorPassword = kCollectorPassword;
    MakeDispatcher();
    // Takes the place of the dispatcher held so far, so that this fixture is passed in as the
    // status sink; realm and pages must therefore be set on this one, before the server starts.
    dispatcher = std::make_unique<TRequestDispatcher>(pool.get(), properties.get(), sessions.get(), this, nullptr);
    dispatcher->SetLogonRealm(kRealm);
    RegisterWebPages(*dispatcher);
    StartServer();
}

void CollectorRelayTest::TearDown() {
    StopServer();  // ends the sessions, which close their links
    collector.Stop();
    WebServerTest::TearDown();
}

void CollectorRelayTest::ShowStatusLine(const QString& line) {
    QMutexLocker lock(&statusMutex_);
    statusLines_ << line;
}

QStringList CollectorRelayTest::StatusLines() {
    QMutexLocker lock(&statusMutex_);
    return statusLines_;
}

void CollectorRelayTest::AddStation(const QString& serialNumber) {
    stations.WithLinks([&](TStationLinks& links) {
        auto station = std::make_unique<TStationLink>(serialNumber);
        // Times count in days, so the next call is due a day from now.
        station->NextCall = Now() + 1;
        links.push_back(std::move(station));
    });
}

void CollectorRelayTest::AddLocation(int id, const QString& code, const QString& daqCode) {
    // Both %1 take the id; the two-string arg() then fills %2 with daqCode and %3 with code in one
    // pass. A failed insert ends only this helper, not the calling test.
    ASSERT_TRUE(db->Execute(QStringLiteral("INSERT INTO LOCATIONS (LOCID, PARENTLOCID, DAQID, DAQCODE, LOCCODE, "
                                           "LOCNAME) VALUES (%1, 2, 0, '%2', '%3', 'Site %1')")
                                .arg(id)
                                .arg(daqCode, code)));
}

QStringList CollectorRelayTest::ImportFiles() const {
    return QDir(loggerSettings.ImportDirectory).entryList(QDir::Files, QDir::Name);
}

QString CollectorRelayTest::GatewayPath(const QString& relative) const {
    return webRoot.path() + "/datacollector/" + relative;
}

void CollectorRelayTest::WriteGatewayFile(const QString& relative, const QByteArray& content) {
    WriteWebFile("datacollector/" + relative, content);
}

}  // namespace qorv::testing
