/*
 * Runs WrapperMain with different command lines and checks the printed text, the logged events and
 * the exit code. Printing, logging and control registration are replaced by seams, but installing
 * and removing go through the real service layer, so the tests can look up the result with
 * OpenService. Without an option the marker variable in the environment decides whether the
 * wrapper acts as a service, so tests that depend on it set or clear it first. Exit code 2 stands
 * for an unknown option and 1 for a service that could not start its program.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "platform/paths.h"
#include "platform/services/service_control.h"
#include "servicewrapper/service_wrapper.h"

namespace qorv::servicewrapper {
namespace {

// Printed pieces are joined into one text, while each event stays an entry of its own. The seams
// refer to this object, so it must outlive its wrapper.
struct Recorded {
    QString output;
    QStringList events;
};

std::unique_ptr<TServiceWrapper> MakeWrapper(Recorded& recorded, const QString& name, bool registers = false) {
    WrapperSeams seams;
    seams.print = [&recorded](const QString& text) { recorded.output += text; };
    seams.logEvent = [&recorded](const QString& text) { recorded.events << text; };
    seams.reportStatus = [](const platform::ServiceStatus&) { return true; };
    seams.clockSeconds = [] { return 0.0; };
    seams.sleep = [](int) {};
    // The name is captured by value, because the seam is called after MakeWrapper has returned.
    seams.ownProgramPath = [name] { return QStringLiteral("/opt/qorv/%1Service").arg(name); };
    // The real runner, so that a missing program fails in an actual attempt to start it.
    seams.children = std::make_unique<ProcessChildRunner>();
    // Answers whether registering as a service works; false ends a run as a service before its
    // program is started.
    seams.registerControl = [registers](TServiceWrapper&) { return registers; };
    return std::make_unique<TServiceWrapper>(WrapperIdentity{name, "QORV Switch Test", 300}, std::move(seams));
}

// Each round removes what it installed, as the next installation would otherwise fail on the
// existing service.
TEST(ServiceWrapperSwitches, InstallAndRemoveInAnyCaseAfterEitherLeadCharacter) {
    for (const char* option : {"-INSTALL", "/Install", "-install"}) {
        const QString name = QStringLiteral("qorvSwitchTest");
        Recorded recorded;
        EXPECT_EQ(MakeWrapper(recorded, name)->WrapperMain({"/opt/qorv/x", option}), 0);
        EXPECT_EQ(recorded.output, "QORV Switch Test installed.\n") << option;
        const auto config = platform::OpenService(name);
        ASSERT_TRUE(config.has_value()) << option;
        // The registered path comes from the ownProgramPath seam, not from the first argument,
        // which is /opt/qorv/x here.
        EXPECT_EQ(config->wrapperPath, "/opt/qorv/qorvSwitchTestService");
        EXPECT_EQ(config->displayName, "QORV Switch Test");
        EXPECT_EQ(config->startType, platform::ServiceStartType::Automatic);

        Recorded removal;
        MakeWrapper(removal, name)->WrapperMain({"/opt/qorv/x", "/REMOVE"});
        // A stopped service prints no stop lines, only the removal.
        EXPECT_EQ(removal.output, "QORV Switch Test removed.\n") << option;
        EXPECT_FALSE(platform::OpenService(name).has_value());
    }
}

TEST(ServiceWrapperSwitches, WithoutLeadCharacterPrintsTheUsageAndTriesTheDispatcher) {
    Recorded recorded;
    // Makes sure that the wrapper does not take itself for a started service, so the dispatcher
    // attempt fails.
    qunsetenv(platform::kServiceMarkerVariable);
    // The failed dispatcher is logged but does not change the exit code.
    EXPECT_EQ(MakeWrapper(recorded, "qorvUsageTest")->WrapperMain({"/opt/qorv/x", "install"}), 0);
    EXPECT_EQ(recorded.output,
              "qorvUsageTest -install          to install the service\n"
              "qorvUsageTest -remove           to remove the service\n"
              "\nStartServiceCtrlDispatcher being called.\n"
              "This may take several seconds.  Please wait.\n");
    // Guards the index reads below.
    ASSERT_EQ(recorded.events.size(), 2);
    EXPECT_TRUE(recorded.events[0].startsWith("qorvUsageTest error: "));
    EXPECT_EQ(recorded.events[1], "StartServiceCtrlDispatcher failed.");
    EXPECT_FALSE(platform::OpenService("qorvUsageTest").has_value());
}

TEST(ServiceWrapperSwitches, AnUnknownOptionPrintsTheUsageAndFails) {
    qunsetenv(platform::kServiceMarkerVariable);
    // Each has a lead character but no exact match behind it: "/installs" is one letter too long,
    // "--install" leaves "-install", and "-" leaves nothing.
    for (const char* option : {"-help", "/installs", "--install", "-"}) {
        Recorded recorded;
        EXPECT_EQ(MakeWrapper(recorded, "qorvUsageTest")->WrapperMain({"/opt/qorv/x", option}), 2) << option;
        EXPECT_EQ(recorded.output,
                  "qorvUsageTest -install          to install the service\n"
                  "qorvUsageTest -remove           to remove the service\n")
            << option;
        // Unlike a word without lead character, an unknown option does not get as far as the
        // dispatcher.
        EXPECT_TRUE(recorded.events.isEmpty()) << option;
        EXPECT_FALSE(platform::OpenService("qorvUsageTest").has_value()) << option;
    }
}

TEST(ServiceWrapperSwitches, AsAServiceItExitsWithAFailureWhenItCouldNotStartItsProgram) {
    // systemd shows such a service failed, not merely inactive.
    const struct {
        const char* name;
        bool registers;  // false: the runtime folder cannot be written, for instance
        const char* event;
    } cases[] = {
        {"registration fails", false, "RegisterServiceCtrlHandler failed."},
        {"the program is missing", true, "CreateProcess failed: /opt/qorv/qorvExitTest"},
    };
    qputenv(platform::kServiceMarkerVariable, "qorvExitTest");
    for (const auto& c : cases) {
        Recorded recorded;
        EXPECT_EQ(MakeWrapper(recorded, "qorvExitTest", c.registers)->WrapperMain({"/opt/qorv/x"}), 1) << c.name;
        EXPECT_TRUE(recorded.events.contains(c.event)) << c.name << ": " << recorded.events.join('|').toStdString();
    }
    // The checks in the loop are EXPECT and not ASSERT, so this is reached after a failure too and
    // the marker does not leak into later tests.
    qunsetenv(platform::kServiceMarkerVariable);
}

TEST(ServiceWrapperSwitches, FailuresPrintTheStepAndTheErrorText) {
    const QString name = QStringLiteral("qorvTwiceTest");
    // Four runs in a row: the first installation works and the second meets the existing service,
    // then the first removal works and the second finds nothing to open.
    Recorded first, second, removal, again;
    MakeWrapper(first, name)->WrapperMain({"x", "-install"});
    MakeWrapper(second, name)->WrapperMain({"x", "-install"});
    EXPECT_TRUE(second.output.startsWith("CreateService failed - ")) << second.output.toStdString();
    // The code is printed in hexadecimal without padding; 255, for example, would appear as
    // (0xff). The error text before it is left open.
    EXPECT_TRUE(second.output.endsWith(QStringLiteral(" (0x%1)\n").arg(platform::kServiceExists, 0, 16)))
        << second.output.toStdString();
    MakeWrapper(removal, name)->WrapperMain({"x", "-remove"});
    MakeWrapper(again, name)->WrapperMain({"x", "-remove"});
    EXPECT_TRUE(again.output.startsWith("OpenService failed - ")) << again.output.toStdString();
    EXPECT_TRUE(again.output.endsWith(QStringLiteral(" (0x%1)\n").arg(platform::kServiceDoesNotExist, 0, 16)));
}

}  // namespace
}  // namespace qorv::servicewrapper
