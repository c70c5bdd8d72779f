#pragma once
#include <functional>

// Starts an asynchronous job and runs a local event loop (user input excluded) until the job
// calls the `done` it was given, or until timeout_ms have passed. Returns false on time-out;
// a `done` called after that is harmless.
bool run_bounded(const std::function<void(std::function<void()> done)> &start, int timeout_ms);

// Runs `work` on a thread of its own and returns once it is done. Meanwhile this thread goes on
// painting and running its timers and queued calls; user input (keys, clicks, a request to close
// the window) waits in the queue, and is handled in order once this returns.
void run_aside(const std::function<void()> &work);
