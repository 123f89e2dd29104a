/*
 * Checks the global texts that one initialising call fills, among them one that it reads from the
 * registry. The globals keep their first values for the life of the process, so the test that runs
 * first decides what the other sees. The second test therefore skips itself when the names are
 * already filled.
 */
#include "datastore/common/program_names.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/registry.h"

TEST(ProgramNames, FilledOnceWithTheProductTexts) {
    InitRegistryAndServiceNames();
    EXPECT_EQ(RegistryRootKey, QStringLiteral("\\Software\\QORV\\qorvLumetrax"));
    EXPECT_FALSE(RegistryRootKey.endsWith(QLatin1Char('\\')));
    // Empty but not null shows that the text was assigned and not just left at its default.
    EXPECT_FALSE(ReservedName.isNull());
    EXPECT_TRUE(ReservedName.isEmpty());
    EXPECT_EQ(BaseName, QStringLiteral("qorvLumetrax"));
    const QString roles[] = {"Alarm Scanner",     "WebServer",     "Report Scheduler",
                             "Collector Manager", "MODBUS Server", "Backup Service"};
    const QString* names[] = {&AlarmServiceDisplayName,        &WebServerServiceDisplayName,
                              &ReportServiceDisplayName,       &CollectorManagerServiceDisplayName,
                              &ModbusServerServiceDisplayName, &BackupServiceDisplayName};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(*names[i], ProductDisplayName + QLatin1Char(' ') + roles[i]);
    }
    EXPECT_EQ(MessengerServiceName, QStringLiteral("qorvMessenger"));
    // Only the length is checked, because the text itself can come from the registry.
    EXPECT_EQ(UserCodeConstant.size(), 4);
}

TEST(ProgramNames, UserCodeConstantIsAnInstallationSettingReadOncePerProcess) {
    if (!RegistryRootKey.isEmpty()) {
        GTEST_SKIP() << "the names were filled by an earlier test of this process";
    }
    qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\Software\\QORV\\qorvLumetrax"), true));
    // The value has to be in place before the first initialising call, as later calls do not read
    // it again.
    registry.WriteString(QStringLiteral("UserCodeConstant"), QStringLiteral("WXYZ"));
    InitRegistryAndServiceNames();
    EXPECT_EQ(UserCodeConstant, QStringLiteral("WXYZ"));
    // Threads of the web server read the names while others call this again.
    registry.DeleteValue(QStringLiteral("UserCodeConstant"));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([] { InitRegistryAndServiceNames(); });
    }
    // Joining first means that no thread can still be touching the names when the text is
    // compared.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(UserCodeConstant, QStringLiteral("WXYZ"));
}
