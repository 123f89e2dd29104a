#pragma once

#include <httplib.h>

class TIdVardelContext;
struct TPageValues;

// postalarmaction.htm: acknowledges a raised alarm of a tag (tagid; action 32 to 38
// reports an action taken, 48 to 54 declares it solved) and tells the messenger.
void HandlePostAlarmAction(TIdVardelContext& context, const httplib::Request& request,
                           httplib::Response& reply, const TPageValues& values);
// The messenger calls, made on the main thread for the context's PendingAlarmNumber;
// they answer the messenger library's result (0 when sent).
int SendAlarmActionMessage(TIdVardelContext& context);
int SendAlarmSolveMessage(TIdVardelContext& context);
