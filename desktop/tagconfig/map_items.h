#pragma once

#include <QString>

#include "datastore/common/date_time.h"

class QWidget;

// One thing placed on a location's map: the background picture, a sub-location, a tag,
// a report, a chart or a digital asset. An item owns at most one work file in the work
// folder, which goes with it.
class TMapItem {
public:
    enum Kinds { KindBackground = -1, KindLocation = 1, KindTag = 2, KindReport = 3, KindChart = 4, KindAsset = 5 };

    TMapItem(int kind, int id, const QString& name);
    // Deletes the work file; nothing happens for an empty name, a name still ending
    // in ".*" (never written) or a missing file.
    virtual ~TMapItem();
    TMapItem(const TMapItem&) = delete;
    TMapItem& operator=(const TMapItem&) = delete;

    double X = 0;  // map coordinates, pixels from the map's left and top edges
    double Y = 0;
    int Kind;
    int Id;          // LOCID, TAGID, REPORTID, CHARTID or ASSETID; 0 for the background
    QString Name;    // empty in the Map page's items
    QWidget* Control = nullptr;  // what shows the item in the location editor (not owned)
    int RefreshRate = 60;        // seconds between refreshes on the Map page
    TDateTime NextRefresh = 0;   // 0 until the first refresh
    QString FileName;            // the work file; ".*" until the writer knows the extension

protected:
    // The work folder, the base name, `word`, the id and the extension.
    static QString WorkFileName(const QString& word, int id, const QString& extension);
};

// The web engine has no objects standing for page elements that the program could
// keep: the Map page reaches a frame by script through its element id, so the browser
// fields below hold those ids.

class TMapItemReport : public TMapItem {
public:
    TMapItemReport(int reportId, const QString& name);
    ~TMapItemReport() override;

    bool Bound = false;        // the frame's document was found complete
    bool ParsesXml = false;    // the report page refreshes itself through ParseXML
    bool ActionReady = false;  // the frame's body was prepared to carry requests
    QString FrameElement;      // id of the frame element in the Map page ("REP<id>")
    QString ContentWindow;     // the frame whose window the scripts call (same id once bound)
    QString Body;              // the frame whose body carries the requests (same id once bound)
};

class TMapItemChart : public TMapItem {
public:
    TMapItemChart(int chartId, const QString& name);
    ~TMapItemChart() override;

    bool Bound = false;  // the frame element was found in the page
    QString Element;     // its id ("CHART<id>")
};

class TMapItemAsset : public TMapItem {
public:
    TMapItemAsset(int assetId, const QString& name);
};
