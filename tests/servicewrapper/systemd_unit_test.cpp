/*
 * Checks what creating, starting and deleting a service does to systemd, first against a fake one
 * and then with systemd's own checker. SystemdSeams redirects the service layer through
 * environment variables, so it has to exist before the first service call and stay until the last.
 * An automatic service gets a unit file and is handled through systemctl, while an on-demand
 * service touches neither. The last test needs no fake, as it only generates the unit text and has
 * it verified.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/paths.h"
#include "platform/services/service_control.h"
#include "platform/services/systemd_unit.h"

namespace qorv::platform {
namespace {

// A systemd of our own: a present run folder, a unit folder and a systemctl that only
// records its arguments.
class SystemdSeams {
public:
    SystemdSeams() {
        QDir(folder_.path()).mkpath("run");
        QDir(folder_.path()).mkpath("units");
        calls_ = folder_.filePath("calls");
        const QString script = folder_.filePath("systemctl");
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        // "$*" joins the arguments with blanks, so each call becomes one line, and appending keeps
        // the calls in order. The quotes around the path keep it in one piece if it contains a
        // blank.
        file.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(calls_).toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Set("QORV_SYSTEMD_RUN_DIR", folder_.filePath("run"));
        Set("QORV_SYSTEMD_UNIT_DIR", folder_.filePath("units"));
        Set("QORV_SYSTEMCTL", script);
    }
    // The body runs before the members are destroyed, so the variables point away from the folder
    // before it is removed.
    ~SystemdSeams() {
        for (const auto& [name, value] : saved_) qputenv(name, value);
    }
    // Without a call there is no file; the read then gives nothing and the list is empty, which
    // the on-demand test relies on.
    QStringList Calls() const {
        QFile file(calls_);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QString UnitFolder() const { return folder_.filePath("units"); }

private:
    // Saves the old value before overwriting it. Only the pointer to the name is kept, so it must
    // be a string literal or live as long as this object.
    void Set(const char* name, const QString& value) {
        saved_.push_back({name, qgetenv(name)});
        qputenv(name, value.toLocal8Bit());
    }
    QTemporaryDir folder_;
    QString calls_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST(SystemdUnit, AnAutomaticServiceGetsAnEnabledUnitAndIsControlledThroughSystemctl) {
    SystemdSeams systemd;
    // The blank in the path is there to test the quoting of ExecStart.
    const ServiceConfig config{"qorvUnitTest", "QORV Unit Test", "/opt/qorv lumetrax/qorvUnitTestService",
                               ServiceStartType::Automatic};
    ASSERT_FALSE(CreateService(config).Failed());
    ASSERT_TRUE(HasSystemdUnit("qorvUnitTest"));
    // The reload comes first, so that systemd knows the new unit when it is enabled. The exact
    // list also shows that creating a service does not start it.
    EXPECT_EQ(systemd.Calls(), (QStringList{"daemon-reload", "enable qorvUnitTest.service"}));

    QFile unit(SystemdUnitPath("qorvUnitTest"));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(unit.readAll());
    for (const QString& line : {QStringLiteral("Description=QORV Unit Test"),
                                QStringLiteral("ExecStart=\"/opt/qorv lumetrax/qorvUnitTestService\""),
                                QStringLiteral("Environment=QORV_SERVICE=qorvUnitTest"),
                                QStringLiteral("Environment=QORV_CONFIG_DIR=") + ConfigFolder(),
                                QStringLiteral("Environment=QORV_RUNTIME_DIR=") + RuntimeFolder(),
                                QStringLiteral("User=") + ServiceAccount(), QStringLiteral("KillMode=mixed"),
                                QStringLiteral("TimeoutStopSec=600"), QStringLiteral("Restart=no"),
                                QStringLiteral("WantedBy=multi-user.target")}) {
        // The line break belongs to the match, so a longer value fails: TimeoutStopSec=6000 would
        // not pass for TimeoutStopSec=600.
        EXPECT_TRUE(text.contains(line + '\n')) << line.toStdString() << "\n" << text.toStdString();
    }

    EXPECT_FALSE(StartService("qorvUnitTest").Failed());
    EXPECT_EQ(systemd.Calls().last(), "start qorvUnitTest.service");

    ASSERT_FALSE(DeleteService("qorvUnitTest").Failed());
    EXPECT_FALSE(HasSystemdUnit("qorvUnitTest"));
    // Looks through all calls, so the test does not fix what else is called around the disable.
    EXPECT_TRUE(systemd.Calls().contains("disable qorvUnitTest.service"));
}

TEST(SystemdUnit, AnOnDemandServiceGetsNoUnit) {
    SystemdSeams systemd;
    ASSERT_FALSE(CreateService({"qorvDemandTest", "Demand", "/bin/true", ServiceStartType::OnDemand}).Failed());
    EXPECT_FALSE(HasSystemdUnit("qorvDemandTest"));
    EXPECT_TRUE(systemd.Calls().isEmpty());
    DeleteService("qorvDemandTest");
}

TEST(SystemdUnit, AUnitForFoldersWithBlanksPassesSystemdsOwnCheck) {
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
    QTemporaryDir folder;
    QDir(folder.path()).mkpath("qorv lumetrax");
    const QString wrapper = folder.filePath("qorv lumetrax/qorvVerifyService");
    // The checker also looks at whether the program in ExecStart exists and is executable, so a
    // real one is copied there.
    QFile::copy("/bin/true", wrapper);
    const QByteArray savedRuntime = qgetenv("QORV_RUNTIME_DIR");
    // Needed only while the text is generated; the old value is put back right after it.
    qputenv("QORV_RUNTIME_DIR", "/run/qorv lumetrax");
    const QString text =
        SystemdUnitText({"qorvVerify", "QORV 100% Verify", wrapper, ServiceStartType::Automatic}, "root");
    qputenv("QORV_RUNTIME_DIR", savedRuntime);
    // The runtime folder under /run is made by systemd at each start, for the account.
    EXPECT_TRUE(text.contains("\nRuntimeDirectory=\"qorv lumetrax\"\nRuntimeDirectoryPreserve=yes\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\nWorkingDirectory=" + folder.filePath("qorv lumetrax") + "\n")) << text.toStdString();

    const QString unitPath = folder.filePath("qorvVerify.service");
    QFile unit(unitPath);
    ASSERT_TRUE(unit.open(QIODevice::WriteOnly));
    unit.write(text.toUtf8());
    unit.close();
    QProcess verify;
    // Brings messages from both output channels into the one text examined below.
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(analyze, {"verify", unitPath});
    ASSERT_TRUE(verify.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(verify.readAll());
    EXPECT_EQ(verify.exitCode(), 0) << output.toStdString();
    // A message about this unit fails the test even with exit code 0, while messages about other
    // units are ignored.
    EXPECT_FALSE(output.contains("qorvVerify.service:")) << output.toStdString();
}

}  // namespace
}  // namespace qorv::platform
