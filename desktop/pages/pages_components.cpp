/*
 * Ties the page classes to the main window and makes the period selector launchable on its own.
 * The selector writes its results through pointers, so a launch without a main window needs the
 * static storage below.
 */
#include "desktop/pages/pages_components.h"

#include <QWidget>

#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "desktop/pages/history/history_page.h"
#include "desktop/pages/period/period_dialog.h"
#include "desktop/pages/recent/recent_page.h"
#include "desktop/pages/switching/content_pages.h"

namespace {

// The dialog's outputs live as long as the launcher.
struct TLaunchedPeriod {
    TDateTime start = 0, end = 0;
    int groupBy = 60, viewmode = kViewShowGaps | kViewAlignLeft, autoRefresh = 0;
} launchedPeriod;

}  // namespace

void RegisterPagesComponents() {
    RegisterMainFormExtension(QStringLiteral("content pages"), &TContentPages::Attach);
    RegisterMainFormExtension(QStringLiteral("recent page"), &TRecentPage::Attach);
    RegisterMainFormExtension(QStringLiteral("history page"), &THistoryPage::Attach);
    LaunchableWindows().Register(QStringLiteral("period_selector"), [](const TLaunchFixture& f) {
        // Each launch starts from today, one day long since TDateTime counts days. Grouping, view
        // mode and auto refresh are not reset, so values accepted with OK are preset in the next
        // launch.
        launchedPeriod.start = Today();
        launchedPeriod.end = launchedPeriod.start + 1;
        return std::make_unique<TPeriodDlg>(nullptr, f.database, f.locationId, &launchedPeriod.start,
                                            &launchedPeriod.end, &launchedPeriod.groupBy, &launchedPeriod.viewmode,
                                            &launchedPeriod.autoRefresh);
    });
}
