#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "datastore/common/date_time.h"
#include "desktop/map/browser/map_poll_schedule.h"
#include "desktop/map/page/map_page_text.h"
#include "desktop/tagconfig/map_items.h"

// Display-right masks of the map: tags, charts and sub-locations for the four groups,
// assets and reports also for the fifth bit.
inline constexpr int kMapRightMask = 15;
inline constexpr int kMapRightMaskWide = 31;

class TADOQuery;
class TPageView;
class TVardelMainForm;
struct TMapPollAnswer;

// The Map page: the selected location drawn as a page (its picture, assets, charts,
// reports, tag boxes and sub-locations) in MapBrowser, its tag cells changed in place
// between rebuilds, and its browser polled for the requests the page's clicks and the
// report pages' scripts leave in their bodies' "action" attribute.
//
// The browser answers scripts asynchronously: each tick of the refresh timer asks one
// question (readiness, the first pending request, the frames) and the next question is
// asked only once that one was answered.
class TMapPage : public QObject {
    Q_OBJECT
public:
    explicit TMapPage(TVardelMainForm& form);
    ~TMapPage() override;

    static void Attach(TVardelMainForm& form);
    static TMapPage* Of(TVardelMainForm& form);

    // Writes and shows the page of the selected location and arms the refresh timer.
    // Throws when neither page file can be written.
    void BuildMapPage();
    // Re-reads the recent values of the visible tags and, once the document is ready,
    // changes their cells in the page.
    void RefreshMapValues();
    // One tick of the poller.
    void PollMapBrowser();
    // Free the page's items, and with them their work files.
    void ClearMapReports();
    void ClearMapCharts();
    void ClearMapItems();

    // Prints the shown page through the print dialog.
    void Print();

    // Carries a request out; true when a non-empty request was read. Without one set,
    // requests are taken from the page and dropped.
    std::function<bool(const QString& actionText)> actionHandler;
    // The XML of a report whose page refreshes itself through ParseXML.
    std::function<bool(int reportId, QString& xml)> reportXmlWriter;
    std::function<TDateTime()> clock = &Now;

    TPageView& View() { return *view_; }
    bool DocumentReady() const { return poll_.documentReady; }
    // The model of the page last written.
    const TMapPageModel& Model() const { return model_; }
    const std::vector<std::unique_ptr<TMapItemReport>>& ReportItems() const { return reports_; }
    const std::vector<std::unique_ptr<TMapItemChart>>& ChartItems() const { return charts_; }
    const std::vector<std::unique_ptr<TMapItemAsset>>& AssetItems() const { return assets_; }
    // The left and top at which the browser sits in the map panel.
    QPoint BrowserPosition() const;

    struct TFrameRow;

private:
    // Makes the items of the visible frame rows, renders them and adds their boxes.
    template <class Item, class Render>
    void PlaceFrames(const std::vector<TFrameRow>& rows, int rightMask, std::vector<std::unique_ptr<Item>>& items,
                     std::vector<TMapFrameBox>& boxes, Render render);
    void ReadLocation(TADOQuery& query, int locationId);
    void PlaceBrowser();
    void ReadAssets(TADOQuery& query, int locationId);
    void ReadCharts(TADOQuery& query, int locationId);
    void ReadReports(TADOQuery& query, int locationId);
    void ReadSubLocations(TADOQuery& query, int locationId);
    bool RenderChart(TMapItemChart& item);
    bool RenderReport(TMapItemReport& item, bool& edgeModeAllowed);
    TMapValueText ValueText() const;

    void Ask(const QString& script, std::function<void(const QVariant&)> answered);
    void PollAnswered(const TMapPollAnswer& answer);
    void RefreshFrames(TDateTime now);

    TVardelMainForm& form_;
    TPageView* view_;
    TMapPageModel model_;
    std::vector<std::unique_ptr<TMapItemReport>> reports_;
    std::vector<std::unique_ptr<TMapItemChart>> charts_;
    std::vector<std::unique_ptr<TMapItemAsset>> assets_;
    TMapPollState poll_;
    // Counts the builds: an answer about an older page is dropped.
    int generation_ = 0;
    // Set while a request is carried out (its dialogs run the event loop).
    bool handling_ = false;
};
