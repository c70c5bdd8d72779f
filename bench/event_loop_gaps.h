#pragma once
#include <functional>

// Runs the event loop with a 1 ms precise timer until done() holds, and returns the longest gap
// between two ticks in milliseconds (less the 1 ms period): the longest the UI thread was stuck.
// tick() runs on every tick.
double longest_gap_until(const std::function<bool()> &done, const std::function<void()> &tick = {});
