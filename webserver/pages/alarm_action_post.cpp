/*
 * Handles the page post that acknowledges a tag's alarm and reports an action or a solution to the
 * messenger. The request passes the tag and right check, then the code check, and only then
 * reaches the database. The alarm number found there travels to the messenger functions through
 * the context's PendingAlarmNumber. Each failure is kept as a refusal, and one reply at the end
 * carries either that or the outcome text.
 */
#include "webserver/pages/alarm_action_post.h"

#include <stdexcept>

#include "datastore/sql/connection.h"
#include "datastore/values/tag_limits.h"
#include "messenger/qorvmsgr.h"
#include "unattended/main_thread_call.h"
#include "webserver/core/log_file.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/core/status_sink.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/post_frame.h"
#include "webserver/pages/request_params.h"

namespace {

// Both ranges carry the action bit, and only solutions add the solve bit: 34 is 0x22, an action,
// and 50 is 0x32, a solution for the same column.
constexpr int kActionBit = 0x20;
constexpr int kSolveBit = 0x10;

// 32..38 report an action, 48..54 a solution; the low bits name the alarm column.
bool IsAlarmActionCode(int code) {
    // The ranges are spelled out because bit tests alone would let 39 and 55 through.
    return (code >= 32 && code <= 38) || (code >= 48 && code <= 54);
}

}  // namespace

int SendAlarmActionMessage(TIdVardelContext& context) {
    try {
        return _SendMessengerActionMessage(context.Messenger, "", context.PendingAlarmNumber);
    } catch (...) {
        // An exception becomes a plain failure code. If it escaped, the handler's catch would
        // report that the alarm was not acknowledged, although the database step had already
        // succeeded.
        return -1;
    }
}

int SendAlarmSolveMessage(TIdVardelContext& context) {
    try {
        return _SendMessengerSolveMessage(context.Messenger, "", context.PendingAlarmNumber);
    } catch (...) {
        return -1;
    }
}

void HandlePostAlarmAction(TIdVardelContext& context, const httplib::Request& request,
                           httplib::Response& reply, const TPageValues&) {
    const QString title = QStringLiteral("Post Alarm Action");
    try {
        TVardelDatabase* database = PageConnection(context);
        const int tagId = IntParam(request, "tagid");
        const int code = IntParam(request, "action");
        std::optional<TPostRefusal> refusal = CheckTagPost(context, request, tagId, TPostRight::Operate);
        if (!refusal && !IsAlarmActionCode(code)) {
            refusal = TPostRefusal{
                400, QStringLiteral("The action %1 names no alarm: nothing was changed.").arg(code)};
        }
        // This text stands when AcknowledgeAlarm returns 0, or -1 without an error text; neither
        // is treated as a failure.
        QString outcome = QStringLiteral("There was no raised alarm to acknowledge.");
        if (!refusal) {
            // The error text decides below whether -1 means a failure, so one left by an earlier
            // statement must not remain.
            database->LastError.clear();
            const int number = AcknowledgeAlarm(database, tagId, code);
            // Must be set before the messenger call, which reads the number from the context.
            context.PendingAlarmNumber = number;
            if (number == -1 && !database->LastError.isEmpty()) {
                refusal = TPostRefusal{
                    500, LoggedFailure(QStringLiteral("The alarm was not acknowledged."), database->LastError)};
            } else if (number > 0) {
                const bool solve = (code & kActionBit) && (code & kSolveBit);
                // Stays -1, and so counts as a failure, unless the messenger call sets it.
                int result = -1;
                // The lambda writes to locals by reference and result is read right afterwards, so
                // this has to stay a call that waits for the main thread.
                SynchronizeWithMainThread([&] {
                    result = solve ? SendAlarmSolveMessage(context) : SendAlarmActionMessage(context);
                });
                if (result != 0) {
                    const QString text =
                        QStringLiteral(
                            "Alarm %1 of tag %2 was acknowledged, but the messenger was not told "
                            "(%3 message, result %4).")
                            .arg(number)
                            .arg(tagId)
                            .arg(solve ? QStringLiteral("solve") : QStringLiteral("action"))
                            .arg(result);
                    if (context.StatusMemo)
                        context.StatusMemo->ShowStatusLine(text);
                    // The acknowledgement is not undone here, so the text says that it took place
                    // and only the message failed.
                    refusal = TPostRefusal{502, text};
                } else {
                    outcome = solve ? QStringLiteral("The alarm was acknowledged and reported solved.")
                                    : QStringLiteral("The alarm was acknowledged and the action reported.");
                }
            }
        }
        ReplyPostOutcome(reply, title, outcome, true, refusal);
    } catch (const std::exception& e) {
        ReplyPostOutcome(reply, title, QString(), true,
                         TPostRefusal{500, LoggedFailure(QStringLiteral("The alarm was not acknowledged."),
                                                                  QString::fromLocal8Bit(e.what()))});
    }
}
