#pragma once

// Fixture of the Charts, Reports and Assets page tests: a window on the desktop fixture
// showing yesterday (whose tags hold a value every two hours), in a summer-time zone,
// with a work folder of its own and its pages shown in the web engine.

#include <QTreeWidget>
#include <cmath>

#include "desktop/content/common/content_grid.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "tests/desktop/content_rows.h"
#include "tests/desktop/support/page_window_test.h"
#include "tests/support/summer_time_zone.h"

namespace qorv::testing {

class ContentPageTest : public PageWindowTest {
protected:
    void SetUp() override {
        PageWindowTest::SetUp();
        yesterday = FixtureValuesDay(db);
    }

    // The window of a user on the page, with the location selected.
    std::unique_ptr<TVardelMainForm> Open(const QString& user, const QString& password, TContentPage page,
                                          int location = 101) {
        auto form = Start(user, password);
        EXPECT_FALSE(form->StartFailed()) << ui.messages.join("|").toStdString();
        form->startOfPeriod = yesterday;
        form->endOfPeriod = yesterday + periodDays;
        form->SetActivePage(page);
        form->NavTree->setCurrentItem(form->hooks.FindLocationNode(location));
        return form;
    }

    static QList<int> Ids(const QTreeWidget* grid) {
        QList<int> ids;
        for (int i = 0; i < grid->topLevelItemCount(); ++i) {
            ids << TContentGrid::IdOf(grid->topLevelItem(i));
        }
        return ids;
    }
    static void Focus(QTreeWidget* grid, int id) {
        for (int i = 0; i < grid->topLevelItemCount(); ++i) {
            if (TContentGrid::IdOf(grid->topLevelItem(i)) == id) {
                grid->setCurrentItem(grid->topLevelItem(i));
            }
        }
    }

    TSummerTimeZone zone;
    TDateTime yesterday = 0;
    double periodDays = 1;
};

}  // namespace qorv::testing
