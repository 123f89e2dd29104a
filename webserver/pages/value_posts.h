#pragma once

#include <httplib.h>

class TIdVardelContext;
struct TPageValues;

// editvalue.htm: the form in which a user with the operate right enters a value of a
// tag that has no logger address (a list of the name table's items for a state tag).
void ServeEditValuePage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                        const TPageValues& values);
// postvalue.htm: stores a value entered by hand (tagid, value, timestamp, recentonly)
// and recalculates the calculated tags that use it.
void HandlePostValue(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                     const TPageValues& values);
// postcomment.htm: stores a comment of a tag at a time (tagid, comment, timestamp).
void HandlePostComment(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                       const TPageValues& values);
