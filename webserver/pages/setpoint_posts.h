#pragma once

#include <httplib.h>

class TIdVardelContext;
struct TPageValues;

// editsetpoints.htm: the form in which a user with the configure right edits a tag's
// name, parameter, ranges, limits, setpoint and hysteresis (marking the values its
// logger takes over).
void ServeEditSetpointsPage(TIdVardelContext& context, const httplib::Request& request,
                            httplib::Response& reply, const TPageValues& values);
// postsetpoints.htm: stores the form's values; the limits keep their order.
void HandlePostSetpoints(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                         const TPageValues& values);
// postsetpoint.htm: stores one limit by its code (action 16 to 23) and value.
void HandlePostSetpoint(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                        const TPageValues& values);
// postdeletetag.htm: moves the tag to the Deleted Items location.
void HandlePostDeleteTag(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                         const TPageValues& values);
