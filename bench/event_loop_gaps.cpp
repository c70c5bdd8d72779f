/*
 * Measures how long the event loop was blocked by timing the distance between ticks of a timer in
 * a nested loop.
 */
#include "event_loop_gaps.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

double longest_gap_until(const std::function<bool()> &done, const std::function<void()> &tick)
{
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        // Runs before done(), which can then use what this tick recorded.
        if (tick)
            tick();
        if (done())
            loop.quit();
    });
    timer.start();
    loop.exec();
    // A 21 ms gap gives 20.
    return std::max(0.0, double(longest) / 1e6 - 1.0);
}
