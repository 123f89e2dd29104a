#pragma once

// A collector test on a real database: the program folder starts empty, the registry
// names the test's database, and the main thread's events are served while waiting.
#include <QDir>
#include <functional>

#include "collector/core/collector_core.h"
#include "datastore/common/program_names.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "tests/collector/collector_fixture.h"
#include "tests/collector/store_fixture.h"

namespace qorv::testing {

class CollectorDatabaseTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        QDir(ProgramFolder()).removeRecursively();
        QDir().mkpath(ProgramFolder());
        InitRegistryAndServiceNames();
        platform::TRegistry registry(platform::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(RegistryRootKey, true));
        ASSERT_TRUE(registry.WriteString("DataSource", testDatabase->ConnectionString()));
    }

    // The collector tests' way of serving the main thread's events while waiting.
    static bool ServeUntil(const std::function<bool()>& done, int timeoutMs) {
        struct Collector : CollectorTest {
            using CollectorTest::ServeUntil;
        };
        return Collector::ServeUntil(done, timeoutMs);
    }

    static QString ProgramFolder() { return platform::ProgramFolder(); }

    // The collector as its program makes it, without a restart or an end of the process.
    static TCollectorCore::Options HeadlessOptions() {
        TCollectorCore::Options options;
        options.Factories = DefaultCollectorWorkers();
        options.Quit = [](int) {};
        options.Restart = [](const QString&) {};
        return options;
    }

    int StationMeasurements(const QString& serialNumber) {
        return Count(
            QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS, TAGS, LOCATIONS WHERE "
                           "MEASUREMENTS.TAGID=TAGS.TAGID AND TAGS.LOCID=LOCATIONS.LOCID AND DAQCODE='%1'")
                .arg(serialNumber));
    }
};

}  // namespace qorv::testing
