#pragma once

// Fixture of the tests that build a page of the window on the fixture's location 101
// and show it in the web engine.

#include <QFile>
#include <QTreeWidget>

#include "tests/desktop/support/desktop_window_test.h"

namespace qorv::testing {

class PageWindowTest : public DesktopWindowTest {
protected:
    void SetUp() override {
        // The engine refuses its sandbox when run as root (CI).
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        DesktopWindowTest::SetUp();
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
};

}  // namespace qorv::testing
