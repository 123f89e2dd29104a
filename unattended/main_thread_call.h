#pragma once

#include <functional>

// Runs `call` on the main thread and waits until it has run: the worker threads' way to
// reach the displays and the messenger, which belong to the main thread. On the main
// thread (or without an application object) it runs at once. The main thread must keep
// serving its events meanwhile, also while it waits for workers to end.
void SynchronizeWithMainThread(const std::function<void()>& call);
