#pragma once

#include <QObject>
#include <functional>

#include "datastore/common/date_time.h"
#include "desktop/mainwindow/rights/command_states.h"

class TVardelMainForm;

// Page switching of the main window: ContentPageChange rebuilds the active page
// (through the build hooks of TMainFormHooks, which each page's library sets), slides
// the period under auto refresh and runs the period timer; the period selector and the
// two step buttons change the period and switch again.
//
// Other page libraries set their hook (hooks.ShowChart, hooks.BuildHistoryPage, ...)
// and call hooks.ContentPageChange after they changed the location, the period or the
// page; form.SetActivePage is SelectPage.
class TContentPages : public QObject {
    Q_OBJECT
public:
    explicit TContentPages(TVardelMainForm& form);

    // Creates the page switching of a window and sets its hook and commands.
    static void Attach(TVardelMainForm& form);
    static TContentPages* Of(TVardelMainForm& form);

    void ContentPageChange();
    // Makes the page active and rebuilds it; a page already active is not rebuilt.
    void SelectPage(TContentPage page);
    void PeriodMenuClick();
    void PeriodBackBtnClick();
    void PeriodForwardBtnClick();

    // The clock of the auto-refresh slide (tests fix it).
    std::function<TDateTime()> clock = &Now;

private:
    void BuildActivePage();
    void ShowPeriod();

    TVardelMainForm& form_;
};
