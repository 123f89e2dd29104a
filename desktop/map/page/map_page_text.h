#pragma once

#include <QColor>
#include <QString>
#include <optional>
#include <vector>

#include "desktop/map/values/map_tag_state.h"

class TAG;

// A rectangle on the map, in pixels.
struct TMapRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// A digital asset on the map: the element that shows its content type and its file.
struct TMapAssetBox {
    QString element;  // img, embed or iframe
    TMapRect rect;
    QString file;
    // A frame whose content is shown without script, in an origin of its own: stored
    // content must not reach the page or the local files.
    bool sandboxed = false;
};

// A chart picture or rendered report in a frame of the map.
struct TMapFrameBox {
    int id = 0;
    TMapRect rect;
    QString file;
};

struct TMapLocationLabel {
    int id = 0;
    QString name;
    double x = 0, y = 0;
};

// One tag box with the texts of its live cells.
struct TMapTagBox {
    const TAG* tag = nullptr;
    TMapTagCells cells;
};

// Everything the Map page of a location shows. A location without a row gives the
// white 800 x 600 page of the defaults.
struct TMapPageModel {
    int width = 800;
    int height = 600;
    int colour = 0xFFFFFF;  // colour number: red in the low byte, then green, then blue
    std::optional<TMapRect> picture;
    QString pictureFile;
    std::vector<TMapAssetBox> assets;
    std::vector<TMapFrameBox> charts;
    std::vector<TMapFrameBox> reports;
    std::vector<TMapTagBox> tags;
    std::vector<TMapLocationLabel> locations;
    bool supervisorRight = false;  // tag names open the setpoint request
    bool operatorRight = false;    // manual-entry values open the value request
    // Cleared by a report drawn with VML groups: the page then asks for the old mode.
    bool edgeModeAllowed = true;
    QColor background;     // the body's colour around the map (the map panel's)
    QString styleSheetUrl;  // map.css of the webdata folder
};

// The element an asset of that content type is shown with: "img" for pictures,
// "embed" for video and sound, "iframe" for everything else.
QString MapAssetElement(const QString& contentType);
// Whether an asset of that content type is framed in a sandbox: every framed asset but a
// PDF document (the engine's viewer cannot run in one).
bool MapAssetSandboxed(const QString& contentType);

// The page's text, lines ending in CR LF. Names are escaped and the click handlers
// carry only numbers.
QString MapPageText(const TMapPageModel& model);
