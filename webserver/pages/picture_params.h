#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <httplib.h>

#include "datastore/common/date_time.h"
#include "webserver/pages/request_params.h"

class TIdVardelContext;
struct TChartTemplate;

// What the picture pages (charts, player, trends) share: the bounds that keep one request
// from asking for a huge picture or period, the chart templates of the web root, and the
// JPEG reply.

// A width or height within 0 .. the server's MaxPictureSize.
int BoundedPictureSide(const TIdVardelContext& context, int pixels);
// A period start moved so that the period spans at most the server's MaxPictureDays.
TDateTime BoundedPeriodStart(const TIdVardelContext& context, TDateTime start, TDateTime end);
// The longest period a picture may show, in days.
double MaxPictureDays(const TIdVardelContext& context);

// A turn to draw a picture for the request's session: at most kPicturesPerSession of a
// session are drawn at once (the drawings queue on the main thread and each may hold a
// large picture), the others wait their turn up to 30 s (tests shorten the wait).
class TPictureTurn {
public:
    static constexpr int kPicturesPerSession = 2;

    explicit TPictureTurn(const TIdVardelContext& context);
    ~TPictureTurn();
    TPictureTurn(const TPictureTurn&) = delete;
    TPictureTurn& operator=(const TPictureTurn&) = delete;

    // False when the wait ran out: answer 503 and draw nothing.
    bool Taken() const { return taken_; }
    // The 503 answer of a picture that got no turn.
    static void ReplyBusy(httplib::Response& reply);
    // The wait for a turn, also the wait for a place in the TStoredQueryGate.
    static void SetWaitLimit(std::chrono::milliseconds wait);

private:
    std::uint64_t session_ = 0;
    bool taken_ = false;
};

// Loads a chart template of the web root (the profile's, the common profile's or the
// root's own, e.g. "\trend.tee"); false with the reason when missing or unreadable.
bool LoadWebChartTemplate(const TIdVardelContext& context, const QString& name, TChartTemplate& chart,
                          QString& error);

// The JPEG as the reply's body (the headers are the caller's).
void SetJpegBody(httplib::Response& reply, const QByteArray& jpeg);
