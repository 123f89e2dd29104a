#pragma once

// Fixture of the tests that build a page of the window on the fixture's location 101
// and show it in the web engine.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "datastore/common/program_names.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include "tests/desktop/support/desktop_window_test.h"
#include "tests/desktop/support/scripted_ui.h"

namespace qorv::testing {

class PageWindowTest : public DesktopWindowTest {
protected:
    void SetUp() override {
        // The engine refuses its sandbox when run as root (CI).
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        DesktopWindowTest::SetUp();
        // Page files of their own: test programs running side by side would otherwise
        // write the same files of the shared work folder.
        WorkingPath(workFolder.path());
        // The style sheets the pages link, in the webdata folder beside the program.
        const QString webdata = qorv::platform::ProgramFolder() + QStringLiteral("/webdata/");
        QDir().mkpath(webdata);
        for (const char* sheet : {"recentvalues.css", "history.css", "map.css"}) {
            QFile::copy(QStringLiteral(QORV_WEBDATA_SOURCE_DIR "/") + QLatin1String(sheet),
                        webdata + QLatin1String(sheet));
        }
    }
    void TearDown() override {
        WorkingPath(QString());
        DesktopWindowTest::TearDown();
    }
    static void WorkingPath(const QString& folder) {
        qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
        registry.OpenKey(RegistryRootKey, true);
        if (folder.isEmpty()) {
            registry.DeleteValue(QStringLiteral("workingpath"));
        } else {
            registry.WriteString(QStringLiteral("workingpath"), folder);
        }
    }
    std::unique_ptr<TVardelMainForm> StartAtLocation() {
        auto form = Start(fixture.administratorName, fixture.administratorPassword);
        EXPECT_FALSE(form->StartFailed()) << ui.messages.join("|").toStdString();
        form->NavTree->setCurrentItem(form->hooks.FindLocationNode(101));
        return form;
    }
    static QString FileText(const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The window with its page, once (on SQLite): the engine draws a shown page a moment
    // after it loaded.
    void Screenshot(QWidget& form, const char* fileName) {
        if (IsPostgreSQL()) {
            return;
        }
        QDir().mkpath(QORV_SCREENSHOT_DIR);
        form.resize(1100, 600);
        ShowAndSettle(form, 1500);
        EXPECT_TRUE(form.grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/") + QLatin1String(fileName)));
    }

    QTemporaryDir workFolder;
};

}  // namespace qorv::testing
