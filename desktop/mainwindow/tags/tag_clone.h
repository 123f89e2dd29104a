#pragma once

#include <QString>

class TVardelDatabase;

// Copies a tag row under a new id with its input, setpoint and density link rows (the
// links keep pointing at the same tags). With `locationId` > 0 the copy goes to that
// location, otherwise it stays in the source's. The copy raises no alarm of its own yet:
// its alarm numbers start at -1, so neither the alarm scanner nor an acknowledgement on
// the copy touches the source's messenger messages. No tag takes the copy as an input
// yet, and the copy's inputs count it among their users (INPUTREFCNT). Returns the new
// id, or 0 with the reason in the connection's LastError (the link rows copied so far
// stay).
int CloneTagWithLinks(TVardelDatabase* database, int tagId, int locationId = 0);
