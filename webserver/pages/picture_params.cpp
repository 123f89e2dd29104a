/*
 * Keeps the cost of one picture request down: sides and periods are clamped to the server's
 * properties, with built-in defaults when the context has none, and a chart template's size is
 * checked before it is read. Drawings are counted per session in one process-wide map under a
 * mutex. Constructing a TPictureTurn waits for a place in that map and destroying it gives the
 * place back, so the object has to live as long as the drawing.
 */
#include "webserver/pages/picture_params.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "reportengine/charts/chart_template.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/request_context.h"
#include "webserver/core/server_properties.h"
#include "webserver/core/stored_query_gate.h"
#include "webserver/core/web_files.h"

int BoundedPictureSide(const TIdVardelContext& context, int pixels) {
    const int limit = context.Properties ? context.Properties->MaxPictureSize : kDefaultMaxPictureSize;
    // A negative side becomes 0. A configured limit below 1 counts as 1, since std::clamp needs an
    // upper bound that is not under the lower one.
    return std::clamp(pixels, 0, std::max(1, limit));
}

double MaxPictureDays(const TIdVardelContext& context) {
    const double days = context.Properties ? context.Properties->MaxPictureDays : kDefaultMaxPictureDays;
    return days > 0 ? days : 1;
}

TDateTime BoundedPeriodStart(const TIdVardelContext& context, TDateTime start, TDateTime end) {
    const double days = MaxPictureDays(context);
    // The end stays fixed: with a limit of 31 days, a period from day 0 to day 40 becomes day 9 to
    // day 40.
    return end - start > days ? end - days : start;
}

namespace {

// Pictures being drawn, by session.
struct TPictureTurns {
    std::mutex mutex;
    std::condition_variable freed;
    std::unordered_map<std::uint64_t, int> drawing;
};

TPictureTurns& Turns() {
    static TPictureTurns turns;
    return turns;
}

std::atomic<std::int64_t> gTurnWaitMs{30000};

}  // namespace

TPictureTurn::TPictureTurn(const TIdVardelContext& context) {
    if (!context.SessionSave || !context.SessionSave->HttpSession()) {
        // Without a session there is nothing to count by: the turn is granted at once, and
        // session_ stays 0 so that the destructor gives nothing back.
        taken_ = true;
        return;
    }
    session_ = context.SessionSave->HttpSession()->Serial;
    TPictureTurns& turns = Turns();
    std::unique_lock<std::mutex> lock(turns.mutex);
    taken_ = turns.freed.wait_for(lock, std::chrono::milliseconds(gTurnWaitMs.load()),
                                  [&] { return turns.drawing[session_] < kPicturesPerSession; });
    if (taken_) {
        ++turns.drawing[session_];
    } else if (turns.drawing[session_] == 0) {
        turns.drawing.erase(session_);
    }
}

TPictureTurn::~TPictureTurn() {
    if (!taken_ || session_ == 0) return;
    TPictureTurns& turns = Turns();
    {
        std::lock_guard<std::mutex> lock(turns.mutex);
        if (--turns.drawing[session_] <= 0) turns.drawing.erase(session_);
    }
    // One condition variable serves the waiters of all sessions, so notify_one could wake a waiter
    // of another session and leave the right one asleep.
    turns.freed.notify_all();
}

void TPictureTurn::SetWaitLimit(std::chrono::milliseconds wait) {
    gTurnWaitMs = wait.count();
    // A picture waits as long for its place among the stored query requests.
    TStoredQueryGate::SetWaitLimit(wait);
}

void TPictureTurn::ReplyBusy(httplib::Response& reply) {
    reply.status = 503;
    reply.reason = "E003. Server is to busy, please try again after a few seconds!";
    reply.body.clear();
}

bool LoadWebChartTemplate(const TIdVardelContext& context, const QString& name, TChartTemplate& chart,
                          QString& error) {
    QFile file(ResolveProfileFile(context, name));
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("The chart template %1 cannot be read").arg(name.mid(1));
        return false;
    }
    if (file.size() > kMaxChartTemplateBytes) {
        error = QStringLiteral("The chart template %1 is too large").arg(name.mid(1));
        return false;
    }
    return LoadChartTemplate(file.readAll(), chart, &error);
}

void SetJpegBody(httplib::Response& reply, const QByteArray& jpeg) {
    // The length is passed along because JPEG data may contain zero bytes.
    reply.body.assign(jpeg.constData(), static_cast<std::size_t>(jpeg.size()));
}
