#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "desktop/map/requests/map_action_text.h"

// The scripts the Map page runs in its document. Everything they need of the program
// travels as one JSON value handed to a fixed function, so no text from the database
// or a page ever becomes script code.

// A page could write anything into its body: a request is taken with at most one
// character more than the handler accepts, so an overlong one is still seen as overlong
// (and refused) rather than cut into a shorter request that would be carried out.
inline constexpr int kMapActionTakenLength = kMaxMapActionLength + 1;

// What the poll script is given.
struct TMapPollQuestion {
    QStringList reportFrames;  // frames whose bodies carry requests, in item order
    QStringList bindReports;   // report frames to find, complete, and prepare for requests
    QStringList bindCharts;    // chart frames to find
};

// What it answers.
struct TMapPollAnswer {
    bool ready = false;        // readyState "complete" with a body
    QString action;            // the request taken (read and cleared), empty when none
    QString actionSource;      // the frame it came from; empty for the Map body
    QStringList boundReports;  // report frames found complete
    QStringList boundCharts;   // chart frames found
};

// Reports readiness; when ready takes the first pending request (the Map body, then the
// report frames in order) and clears only that one; without a request finds the frames.
QString MapPollScript(const TMapPollQuestion& question);
// A broken or missing answer reads as "not ready".
TMapPollAnswer ParseMapPollAnswer(const QVariant& value);

struct TMapTagCells;

// The live cells of one tag as the cells script takes them.
QJsonObject MapCellJson(int tagId, const TMapTagCells& cells);
// The cells of tags as given by MapCellJson, changed in place in one go.
QString MapCellsScript(const QJsonArray& cells);

// The frame refreshes of a tick: chart frames reloaded (their src blanked, then set),
// report frames given new XML through their ParseXML, or pointed at their file again.
struct TMapFrameRefresh {
    QJsonArray charts;   // {"id": frame id, "src": file URL}
    QJsonArray parse;    // {"id": frame id, "xml": report XML}
    QJsonArray reload;   // {"id": frame id, "src": file URL}
    bool IsEmpty() const { return charts.isEmpty() && parse.isEmpty() && reload.isEmpty(); }
};
QString MapFrameRefreshScript(const TMapFrameRefresh& refresh);
