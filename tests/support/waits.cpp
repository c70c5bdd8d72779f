/*
 * Bounded waits for tests, built on the spy's running total or the thread's own state.
 */
#include "support/waits.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

bool wait_for_emissions(QSignalSpy &spy, int count, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (spy.count() < count) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        // Returns at the first new emission, so waiting for 3 with 1 recorded takes further
        // rounds, all sharing one deadline.
        spy.wait(int(left));
    }
    return true;
}

bool stays_quiet(QSignalSpy &spy, int expected_count, int quiet_ms)
{
    if (spy.count() != expected_count)
        return false;
    spy.wait(quiet_ms);
    return spy.count() == expected_count;
}

bool wait_for_thread(QThread *thread, int timeout_ms)
{
    return QTest::qWaitFor([thread] { return thread->isFinished(); }, timeout_ms);
}
