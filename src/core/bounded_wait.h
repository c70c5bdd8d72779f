#pragma once
#include <functional>

// Starts an asynchronous job and runs a local event loop (user input excluded) until the job
// calls the `done` it was given, or until timeout_ms have passed. Returns false on time-out;
// a `done` called after that is harmless.
bool run_bounded(const std::function<void(std::function<void()> done)> &start, int timeout_ms);
