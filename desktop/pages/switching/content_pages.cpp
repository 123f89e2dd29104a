/*
 * Rebuilds the window's active page whenever the tab, the period or the refresh timer asks for it.
 * All these ways meet in ContentPageChange, which stops the timers, slides the period under auto
 * refresh, runs the build hooks of the active page, restarts the period timer and updates the
 * labels and commands. The period, grouping and interval live in the form, and the handlers here
 * change them before they call ContentPageChange. Attach connects the object to the form's hook,
 * commands and period timer.
 */
#include "desktop/pages/switching/content_pages.h"

#include <QLabel>
#include <QToolButton>
#include <exception>

#include "datastore/sql/query_error.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/pages/period/period_dialog.h"
#include "desktop/pages/period/period_model.h"

namespace {

// Calling an empty std::function throws, so a hook that no page has set is passed over.
void Run(const std::function<void()>& hook) {
    if (hook) {
        hook();
    }
}

}  // namespace

// The form owns the object, which keeps the raw pointer captured by the handlers in Attach valid
// for as long as the form's children exist.
TContentPages::TContentPages(TVardelMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("ContentPages"));
}

void TContentPages::Attach(TVardelMainForm& form) {
    auto* pages = new TContentPages(form);
    form.hooks.ContentPageChange = [pages] { pages->ContentPageChange(); };
    form.SetCommandHandler(QStringLiteral("PeriodMenu"), [pages] { pages->PeriodMenuClick(); });
    form.SetCommandHandler(QStringLiteral("PeriodBackBtn"), [pages] { pages->PeriodBackBtnClick(); });
    form.SetCommandHandler(QStringLiteral("PeriodForwardBtn"), [pages] { pages->PeriodForwardBtnClick(); });
    // Under auto refresh each tick slides the period and rebuilds the page.
    connect(&form.PeriodTimer, &QTimer::timeout, pages, &TContentPages::ContentPageChange);
}

TContentPages* TContentPages::Of(TVardelMainForm& form) {
    return form.findChild<TContentPages*>(QStringLiteral("ContentPages"), Qt::FindDirectChildrenOnly);
}

void TContentPages::ContentPageChange() {
    // Both timers stop first, so a timer belonging to the page being left does not run on. The
    // build of the recent values page starts TagRefreshTimer again itself.
    form_.TagRefreshTimer.stop();
    form_.PeriodTimer.stop();
    if (form_.autoRefresh > 0) {
        // The slide comes before the build, because the page has to be built for the new period.
        SlidePeriodTo(clock(), form_.startOfPeriod, form_.endOfPeriod);
    }
    // Stepping makes no sense under auto refresh: the slide above would at once move the period
    // back to end now.
    form_.PeriodBackBtn->setEnabled(form_.autoRefresh == 0);
    form_.PeriodForwardBtn->setEnabled(form_.autoRefresh == 0);
    form_.ShowStatus(QString());
    Run(form_.hooks.CloseComments);
    Run(form_.hooks.ClearPlayer);
    form_.update();

    // A failing page says why in the status line; the window stays usable.
    try {
        BuildActivePage();
    } catch (const EDatabaseError& error) {
        form_.ShowStatus(QStringLiteral("Exception : ") + error.Message());
    } catch (const std::exception& error) {
        form_.ShowStatus(QStringLiteral("Exception : ") + QString::fromLocal8Bit(error.what()));
    }

    // Placed after the handlers, so a page that failed to build is tried again at the next tick.
    // The interval is in minutes: 5 gives 300000 ms.
    if (form_.autoRefresh > 0) {
        form_.PeriodTimer.setInterval(form_.autoRefresh * 60000);
        form_.PeriodTimer.start();
    }
    // Done after the slide, so the labels show the period the page was built for.
    ShowPeriod();
    form_.UpdateCommandStates();
}

void TContentPages::BuildActivePage() {
    const TMainFormHooks& hooks = form_.hooks;
    switch (form_.ActivePage()) {
        case TContentPage::Map:
            Run(hooks.BuildMapPage);
            break;
        case TContentPage::Recent:
            Run(hooks.BuildRecentPage);
            break;
        case TContentPage::Player:
            Run(hooks.FillPlayerAxisBoxes);
            Run(hooks.BuildPlayer);
            break;
        case TContentPage::History:
            Run(hooks.BuildHistoryPage);
            break;
        case TContentPage::Reports:
            Run(hooks.ShowReport);
            break;
        case TContentPage::Charts:
            Run(hooks.ShowChart);
            break;
        case TContentPage::Assets:
            Run(hooks.LoadAssets);
            break;
        case TContentPage::Comments:
            Run(hooks.LoadComments);
            break;
        // The tags page has no build hook to run.
        case TContentPage::Tags:
            break;
    }
}

void TContentPages::ShowPeriod() {
    const QString dateFormat = QStringLiteral("d-mmm-yyyy");
    // In these formats nn is the minutes; mmm above is the month's short name.
    const QString timeFormat = QStringLiteral("hh:nn:ss");
    form_.StartDateLab->setText(FormatDateTime(dateFormat, form_.startOfPeriod));
    form_.StartTimeLab->setText(FormatDateTime(timeFormat, form_.startOfPeriod));
    form_.EndDateLab->setText(FormatDateTime(dateFormat, form_.endOfPeriod));
    form_.EndTimeLab->setText(FormatDateTime(timeFormat, form_.endOfPeriod));
}

void TContentPages::SelectPage(TContentPage page) {
    // The tab change rebuilds the page; a page already active sends no change.
    form_.SetActivePage(page);
}

void TContentPages::PeriodMenuClick() {
    TDateTime start = form_.startOfPeriod;
    TDateTime end = form_.endOfPeriod;
    // Start and end are local copies, while grouping, view mode and interval are handed over as
    // pointers into the form. The dialog writes them on OK alone, so cancelling leaves the form as
    // it was.
    TPeriodDlg dialog(&form_, form_.database.get(), form_.SelectedLocationId(), &start, &end, &form_.groupBy,
                      &form_.viewmode, &form_.autoRefresh);
    if (DialogRunner().Exec(dialog) == QDialog::Accepted) {
        form_.startOfPeriod = start;
        form_.endOfPeriod = end;
        ContentPageChange();
    }
}

void TContentPages::PeriodBackBtnClick() {
    // The period moves by its own length, so repeated steps join without gap or overlap: days 10
    // to 12, then 8 to 10, then 6 to 8.
    StepPeriodBack(form_.startOfPeriod, form_.endOfPeriod);
    ContentPageChange();
}

void TContentPages::PeriodForwardBtnClick() {
    StepPeriodForward(form_.startOfPeriod, form_.endOfPeriod);
    ContentPageChange();
}
