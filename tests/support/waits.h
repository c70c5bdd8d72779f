#pragma once
#include <QSignalSpy>

class QThread;

// QSignalSpy::wait only sees emissions made after it is called: an emission that came while the
// test did something else (showing a window, a QTRY, a worker that was quick) reads as a
// time-out. These count what the spy already holds first.

// True once `spy` holds at least `count` emissions in all, including those recorded before the
// call. For signals emitted on the test's own thread.
bool wait_for_emissions(QSignalSpy &spy, int count = 1, int timeout_ms = 5000);

// True when `spy` gains no emission for `quiet_ms`: a bounded look for something that must not
// happen, failing as well when it already happened.
bool stays_quiet(QSignalSpy &spy, int expected_count, int quiet_ms);

// True once `thread` has ended. A spy on QThread::finished is written from the ending thread,
// so the thread's own state is asked instead.
bool wait_for_thread(QThread *thread, int timeout_ms);

