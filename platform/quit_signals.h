#pragma once

#include <functional>

namespace qorv::platform {

// Turns SIGTERM and SIGINT into an orderly quit: `onQuit` runs on the thread that owns
// the event loop (by default it quits the application's event loop). Also ignores
// SIGPIPE, so that writing to a closed socket fails with an error instead of ending
// the program. Call once, after the application object exists.
void InstallQuitSignalHandlers(std::function<void()> onQuit = {});

// Runs `action` on a thread of its own as soon as SIGTERM or SIGINT arrives, while the
// event loop may still be busy with the work the signal should end (a stored query):
// the action stops that work, the event loop then quits. Call from any thread.
void AddImmediateQuitAction(std::function<void()> action);

// Ignores SIGPIPE for the whole process; safe to call several times.
void IgnoreBrokenPipeSignal();

}  // namespace qorv::platform
