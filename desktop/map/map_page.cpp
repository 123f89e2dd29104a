/*
 * Builds the Map page of the selected location and connects it to the main window. BuildMapPage
 * resets the poll state, drops the old items, reads each section through one shared query into
 * model_, then writes the model as a page, shows it and starts the refresh timer. Items and boxes
 * are filled side by side: the boxes describe the page text, while the items keep the files and
 * refresh times that the poller uses later. Attach creates the page as a child of the form and
 * installs the hooks through which the window calls it.
 */
#include "desktop/map/map_page.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/values/name_table_lookup.h"
#include "desktop/content/assets/asset_file.h"
#include "desktop/content/reports/report_render.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/tags/tag_record.h"
#include "desktop/map/map_wheel_scroll.h"
#include "desktop/pages/recent/recent_page.h"
#include "desktop/pages/view/page_text.h"
#include "desktop/pages/view/page_view.h"
#include "reportengine/charts/chart_render.h"

namespace {

constexpr int kDefaultRefreshSeconds = 60;

// A query of the page's reads, freed however the build ends.
struct TQueryHolder {
    TVardelDatabase* database;
    TADOQuery* query;
    explicit TQueryHolder(TVardelDatabase* db) : database(db), query(NewQuery(db, true)) {}
    ~TQueryHolder() { FreeQuery(database, query); }
};

void Run(TADOQuery& query, const QString& sql) {
    query.Close();
    query.SetSQL(sql);
    query.Open();
}

// The cast drops the fraction towards zero: 12.9 gives 12 and -0.5 gives 0.
int Truncated(const TADOQuery& query, int field) {
    return static_cast<int>(query.Fields(field)->AsFloat());
}

// Expects x, y, width and height in four neighbouring columns: with xField 3 it reads columns 3 to
// 6.
TMapRect RectOf(const TADOQuery& query, int xField) {
    return TMapRect{Truncated(query, xField), Truncated(query, xField + 1), query.Fields(xField + 2)->AsInteger(),
                    query.Fields(xField + 3)->AsInteger()};
}

}  // namespace

// A frame row of the charts or reports table: id, placement, refresh rate, right.
struct TMapPage::TFrameRow {
    int id = 0;
    TMapRect rect;
    int refreshSeconds = kDefaultRefreshSeconds;
    int displayRight = 0;
};

namespace {

// Both callers must select in this order: id, x, y, width, height, refresh rate, right. The rows
// are copied and the query closed before any frame is rendered.
std::vector<TMapPage::TFrameRow> ReadFrameRows(TADOQuery& query, const QString& sql) {
    std::vector<TMapPage::TFrameRow> rows;
    for (Run(query, sql); !query.Eof(); query.Next()) {
        TMapPage::TFrameRow row;
        row.id = query.Fields(0)->AsInteger();
        row.rect = RectOf(query, 1);
        const int rate = query.Fields(5)->AsInteger();
        // ScheduleNext adds the rate to the current time, so a rate of 0 would leave the frame due
        // on every tick.
        row.refreshSeconds = rate < 1 ? kDefaultRefreshSeconds : rate;
        row.displayRight = query.Fields(6)->AsInteger();
        rows.push_back(row);
    }
    query.Close();
    return rows;
}

// The column text carries the FROM clause too, and rest must begin with a space: "CHARTID FROM
// charts", 7 and " ORDER BY JPGY" give SELECT CHARTID FROM charts WHERE locID=7 ORDER BY JPGY.
QString LocationSql(const char* columns, int locationId, const char* rest) {
    return QStringLiteral("SELECT ") + QLatin1String(columns) + QStringLiteral(" WHERE locID=") +
           QString::number(locationId) + QLatin1String(rest);
}

}  // namespace

TMapPage::TMapPage(TVardelMainForm& form) : QObject(&form), form_(form), view_(new TPageView(form.MapBrowser)) {
    setObjectName(QStringLiteral("MapPage"));
    form.MapBrowser->layout()->setAlignment(view_, Qt::AlignLeft | Qt::AlignTop);
    new TMapWheelScroll(view_, form.MapPanel);
}

TMapPage::~TMapPage() {
    ClearMapReports();
    ClearMapCharts();
    ClearMapItems();
}

TMapPage* TMapPage::Of(TVardelMainForm& form) {
    return form.findChild<TMapPage*>(QStringLiteral("MapPage"), Qt::FindDirectChildrenOnly);
}

void TMapPage::Print() {
    // The window's Print command prints the shown page's browser through the dialog.
    form_.RunCommand(QStringLiteral("printMenu"));
}

void TMapPage::ClearMapReports() {
    reports_.clear();
}

void TMapPage::ClearMapCharts() {
    charts_.clear();
}

// The tag boxes hold plain pointers to records the page does not own, so they are dropped here,
// not freed.
void TMapPage::ClearMapItems() {
    assets_.clear();
    // The tag records go with the tags grid's next load.
    model_.tags.clear();
}

QPoint TMapPage::BrowserPosition() const {
    const QMargins margins = form_.MapBrowser->layout()->contentsMargins();
    return QPoint(margins.left(), margins.top());
}

// The returned function keeps the plain database pointer, so it must not be used after that
// database object is gone.
TMapValueText TMapPage::ValueText() const {
    TVardelDatabase* database = form_.database.get();
    return [database](const TAG& tag, double value) {
        return LookupNameTableItem(database, value, tag.nameTableID, tag.TagType, tag.Decimals, false, false);
    };
}

void TMapPage::BuildMapPage() {
    // An answer still on its way will be dropped by the generation check in Ask and so cannot
    // reset askedAt; without this reset the new page would start out waiting for it.
    poll_ = TMapPollState();
    ++generation_;
    form_.mapBuiltAt = clock();
    poll_.builtAt = form_.mapBuiltAt;
    ClearMapReports();
    ClearMapCharts();
    ClearMapItems();
    TVardelDatabase* database = form_.database.get();
    if (!database) {
        return;
    }
    const int locationId = form_.SelectedLocationId();
    model_ = TMapPageModel();
    model_.supervisorRight = form_.supervisorRight;
    model_.operatorRight = form_.operatorRight;
    model_.styleSheetUrl = StyleSheetUrl(QStringLiteral("map.css"));
    model_.background = form_.commandLine.background.isValid() ? form_.commandLine.background
                                                               : form_.MapPanel->palette().color(QPalette::Window);
    {
        TQueryHolder holder(database);
        TADOQuery& query = *holder.query;
        // A failure here ends the build before a page is written, unlike one in the guarded
        // sections below. PlaceBrowser must follow, as it needs the size read here.
        ReadLocation(query, locationId);
        PlaceBrowser();
        // Each of these sections ends silently on a failure; the page shows what was read.
        try {
            ReadAssets(query, locationId);
        } catch (...) {
        }
        if (form_.visitorRight) {
            try {
                ReadCharts(query, locationId);
            } catch (...) {
            }
        }
        try {
            ReadReports(query, locationId);
        } catch (...) {
        }
        // Brings the tag records up to date before their cells are put into the model. As
        // documentReady was reset above, it sends no script to the old page, which is still on
        // screen.
        RefreshMapValues();
        const TMapValueText valueText = ValueText();
        for (TAG* tag : VisibleTags(form_, kMapRightMask)) {
            model_.tags.push_back(TMapTagBox{tag, MapTagCells(*tag, valueText)});
        }
        try {
            ReadSubLocations(query, locationId);
        } catch (...) {
        }
    }
    // The page reaches into its chart and report frames, which are files of the same
    // folder: local pages must be allowed to read local files (remote ones stay out).
    QWebEngineSettings* settings = view_->Browser()->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    SaveAndShowPage(*view_, PageFileBytes(MapPageText(model_)), form_.mapPageFileA, form_.mapPageFileB);
    form_.TagRefreshTimer.start();
}

void TMapPage::ReadLocation(TADOQuery& query, int locationId) {
    Run(query, LocationSql("MAPRIGHT, MAPBOTTOM, MAPCOLOR, JPGX, JPGY, JPGWIDTH, JPGHEIGHT, JPGFILE FROM locations",
                           locationId, ""));
    if (query.Eof()) {
        return;
    }
    model_.width = query.Fields(0)->AsInteger();
    model_.height = query.Fields(1)->AsInteger();
    model_.colour = query.Fields(2)->AsInteger();
    const QByteArray picture = query.Fields(7)->AsBytes();
    // Only a picture the browser can draw is linked; its bytes are kept as stored.
    if (!picture.isEmpty() && !QImage::fromData(picture, "JPG").isNull()) {
        SavePageFile(picture, form_.mapPictureFile);
        model_.picture = RectOf(query, 3);
        model_.pictureFile = form_.mapPictureFile;
    }
}

void TMapPage::PlaceBrowser() {
    // With no screen to ask, this size leaves a margin of at most 1: (height + 2 - height) / 2.
    QSize screen(model_.width + 2, model_.height + 2);
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        screen = primary->size();
    }
    const int availableHeight = std::min(screen.height(), form_.MapPanel->height());
    const int availableWidth = std::min(screen.width(), form_.MapPanel->width());
    // An 800 high area and a 600 high map give (800 - 600) / 2 = 100; a map as high as the area or
    // higher starts at 1.
    const int top = model_.height < availableHeight ? (availableHeight - model_.height) / 2 : 1;
    const int left = model_.width < availableWidth ? (availableWidth - model_.width) / 2 : 1;
    form_.MapBrowser->layout()->setContentsMargins(left, top, 0, 0);
    view_->setFixedSize(model_.width, model_.height);
}

void TMapPage::ReadAssets(TADOQuery& query, int locationId) {
    struct TAssetRow {
        int id;
        QString contentType;
        TMapRect rect;
    };
    std::vector<TAssetRow> rows;
    // Placement and right come from the asset's own row, the content type from the row its linkID
    // names. An asset whose linkID matches no row is therefore left out.
    Run(query, QStringLiteral("SELECT da.ASSETID, lnk.CONTENTTYPE, da.JPGX, da.JPGY, da.WIDTH, da.HEIGHT, "
                              "da.DISPLAYRIGHT FROM digitalassets da, digitalassets lnk WHERE lnk.assetID=da.linkID "
                              "AND da.locID=") +
                   QString::number(locationId) +
                   QStringLiteral(" AND da.DISPLAYMODE IN(1,3) ORDER BY da.ORDERNR, da.JPGY, da.JPGX"));
    for (; !query.Eof(); query.Next()) {
        if (form_.HasDisplayRight(query.Fields(6)->AsInteger(), kMapRightMaskWide)) {
            rows.push_back(TAssetRow{query.Fields(0)->AsInteger(), query.Fields(1)->AsString(), RectOf(query, 2)});
        }
    }
    query.Close();
    for (const TAssetRow& row : rows) {
        auto item = std::make_unique<TMapItemAsset>(row.id, QString());
        QString error;
        item->FileName = ExtractAssetFile(form_.database.get(), row.id, item->FileName, error);
        model_.assets.push_back(TMapAssetBox{MapAssetElement(row.contentType), row.rect, item->FileName,
                                             MapAssetSandboxed(row.contentType)});
        // The shown page links to the item's file, which goes when the item is freed, so the item
        // is kept until the next build or clear.
        assets_.push_back(std::move(item));
    }
}

void TMapPage::ReadCharts(TADOQuery& query, int locationId) {
    const std::vector<TFrameRow> rows = ReadFrameRows(
        query, LocationSql("CHARTID, JPGX, JPGY, WIDTH, HEIGHT, REFRESHRATE, DISPLAYRIGHT FROM charts", locationId,
                           " AND DISPLAYMODE=1 ORDER BY ORDERNR, JPGY, JPGX"));
    PlaceFrames(rows, kMapRightMask, charts_, model_.charts, [this](TMapItemChart& item) { RenderChart(item); });
}

void TMapPage::ReadReports(TADOQuery& query, int locationId) {
    const std::vector<TFrameRow> rows = ReadFrameRows(
        query, LocationSql("REPORTID, JPGX, JPGY, WIDTH, HEIGHT, REFRESHRATE, DISPLAYRIGHT FROM reports", locationId,
                           " AND DISPLAYMODE=1 ORDER BY ORDERNR, JPGY, JPGX"));
    // Every report is handed the same model flag, so one report can change it for the whole page;
    // the re-renders in RefreshFrames use a flag of their own instead.
    PlaceFrames(rows, kMapRightMaskWide, reports_, model_.reports,
                [this](TMapItemReport& item) { RenderReport(item, model_.edgeModeAllowed); });
}

template <class Item, class Render>
void TMapPage::PlaceFrames(const std::vector<TFrameRow>& rows, int rightMask, std::vector<std::unique_ptr<Item>>& items,
                           std::vector<TMapFrameBox>& boxes, Render render) {
    // The box copies FileName only after render has run on the item. The result of render is not
    // looked at here, so a frame that could not be rendered still gets its box, while an exception
    // ends the section with the earlier frames kept.
    for (const TFrameRow& row : rows) {
        if (!form_.HasDisplayRight(row.displayRight, rightMask)) {
            continue;
        }
        auto item = std::make_unique<Item>(row.id, QString());
        render(*item);
        boxes.push_back(TMapFrameBox{row.id, row.rect, item->FileName});
        item->RefreshRate = row.refreshSeconds;
        // Zero is earlier than the current time, so the frame is already due when first polled;
        // the poller then looks for it in the page and refreshes it once found.
        item->NextRefresh = 0;
        items.push_back(std::move(item));
    }
}

void TMapPage::ReadSubLocations(TADOQuery& query, int locationId) {
    Run(query, QStringLiteral("SELECT LOCID, LOCNAME, MAPX, MAPY, DISPLAYRIGHT FROM locations WHERE parentlocID=") +
                   QString::number(locationId) + QStringLiteral(" ORDER BY MAPY, MAPX"));
    for (; !query.Eof(); query.Next()) {
        const int id = query.Fields(0)->AsInteger();
        if (form_.HasLocationDisplayRight(id, query.Fields(4)->AsInteger(), kMapRightMask)) {
            model_.locations.push_back(TMapLocationLabel{id, query.Fields(1)->AsString(), query.Fields(2)->AsFloat(),
                                                         query.Fields(3)->AsFloat()});
        }
    }
    query.Close();
}

bool TMapPage::RenderChart(TMapItemChart& item) {
    // The period is read from the form at each call, so a refresh between builds uses the period
    // set by then.
    return RenderChartToJpeg(form_.database.get(), form_.currentLocationId, form_.startOfPeriod, form_.endOfPeriod,
                             item.Id, item.FileName, 0, 0);
}

bool TMapPage::RenderReport(TMapItemReport& item, bool& edgeModeAllowed) {
    QString error;
    return ::RenderReport(ReportRenderContextOf(form_), item.Id, form_.reportDataFile, item.FileName, item.ParsesXml,
                          edgeModeAllowed, error);
}

void TMapPage::Attach(TVardelMainForm& form) {
    auto* page = new TMapPage(form);
    // Also run by the refresh timer and the page's own requests, outside page
    // switching: a failure goes to the status line here.
    const auto guarded = [&form](const std::function<void()>& work) {
        try {
            work();
        } catch (const std::exception& error) {
            form.ShowStatus(QStringLiteral("Exception : ") + QString::fromUtf8(error.what()));
        }
    };
    // The hooks hold a plain page pointer; the page is a child of the form that carries these
    // hooks, so Qt deletes it along with the form.
    form.hooks.BuildMapPage = [page, guarded] { guarded([page] { page->BuildMapPage(); }); };
    form.hooks.RefreshMapValues = [page, guarded] { guarded([page] { page->RefreshMapValues(); }); };
    form.hooks.PollMapBrowser = [page, guarded] { guarded([page] { page->PollMapBrowser(); }); };
    // Wider than the method of the same name: it clears reports and charts as well.
    form.hooks.ClearMapItems = [page] {
        page->ClearMapReports();
        page->ClearMapCharts();
        page->ClearMapItems();
    };
}
