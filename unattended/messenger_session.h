#pragma once

#include <QString>

#include "messenger/qorvmsgr.h"

// A program's own messenger connection: its application handle, the start and stop
// hints and, for programs that watch themselves with one, the application heartbeat.
// A program whose messenger is missing or refuses runs on without messages. Main thread
// only.
class TMessengerSession {
public:
    TMessengerSession() = default;
    ~TMessengerSession();
    TMessengerSession(const TMessengerSession&) = delete;
    TMessengerSession& operator=(const TMessengerSession&) = delete;

    // Initialises the messenger under the application name and says "Application
    // started"; with a time-out above 0 it also creates the heartbeat (empty sub-name).
    // False when the messenger is not available.
    bool Start(const QString& applicationName, int heartbeatTimeoutSeconds);
    // Ends the heartbeat, says "Application stopped" when asked, and frees the handle.
    void Stop(bool announceStop = true);

    void SendHeartbeat();
    // A hint of category 2 with an empty sub-name.
    void SendHint(const QString& text);

    // Null when the messenger is not available.
    MESSENGERAPIHANDLE* Handle() const { return handle_; }
    MESSENGERHEARTBEATHANDLE* Heartbeat() const { return heartbeat_; }

private:
    MESSENGERAPIHANDLE* handle_ = nullptr;
    MESSENGERHEARTBEATHANDLE* heartbeat_ = nullptr;
};
