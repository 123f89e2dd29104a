#pragma once

#include <QObject>
#include <functional>

#include "desktop/pages/history/history_page_text.h"

class TPageView;
class TVardelDatabase;
class TVardelMainForm;

// Reads the measurements of the tags in [start − widening, end + widening) in time
// order and writes the History page from them; `timeUp` ends the reading early.
THistoryPageResult ReadHistoryPage(TVardelDatabase* database, const QString& title, std::vector<TAG*> tags,
                                   TDateTime start, TDateTime end, int groupBy, int viewmode,
                                   std::function<bool()> timeUp);

// The History page of the selected location over the window's period, grouped as the
// period selector says.
class THistoryPage : public QObject {
    Q_OBJECT
public:
    explicit THistoryPage(TVardelMainForm& form);

    static void Attach(TVardelMainForm& form);
    static THistoryPage* Of(TVardelMainForm& form);

    // Builds and shows the page. Throws when neither page file can be written.
    void BuildHistoryPage();

    TPageView& View() { return *view_; }

    // Seconds of reading after which the page is cut (the window stays responsive).
    double readLimitSeconds = 300;
    // A monotonic clock in seconds (tests drive it).
    std::function<double()> wallClock;

private:
    TVardelMainForm& form_;
    TPageView* view_;
};
