#pragma once

#include <QObject>
#include <functional>
#include <vector>

#include "datastore/common/date_time.h"
#include "desktop/pages/recent/recent_page_text.h"

class TAG;
class TPageView;
class TVardelDatabase;
class TVardelMainForm;

// The visible tags of the window's tags grid (in grid order) whose display right passes
// the mask (240 Recent values, 3840 History).
std::vector<TAG*> VisibleTags(TVardelMainForm& form, int rightMask);

// The text of a value through the tag's name table, numbers with a point.
TValueText NameTableValueText(TVardelDatabase* database);

// The Recent values page: the location's visible tags with their newest value, states
// and limits, rebuilt when the page is selected and whenever the refresh time is due.
class TRecentPage : public QObject {
    Q_OBJECT
public:
    explicit TRecentPage(TVardelMainForm& form);

    static void Attach(TVardelMainForm& form);
    static TRecentPage* Of(TVardelMainForm& form);

    // Writes the page, shows it and arms the refresh timer. Throws when neither page
    // file can be written.
    void BuildRecentPage();

    TPageView& View() { return *view_; }

    std::function<TDateTime()> clock = &Now;

private:
    std::vector<TRecentRow> ReadRows(const std::vector<TAG*>& tags);

    TVardelMainForm& form_;
    TPageView* view_;
};
