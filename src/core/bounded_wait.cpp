/*
 * Lets a caller wait for slow work as if it were a plain call, by running a local event loop.
 * run_bounded gives up after a time limit, while run_aside waits for as long as the work takes.
 */
#include "core/bounded_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <memory>

bool run_bounded(const std::function<void(std::function<void()> done)> &start, int timeout_ms)
{
    if (!QCoreApplication::instance())
        return false;
    QEventLoop loop;
    auto finished = std::make_shared<bool>(false);
    // A late `done` outlives this stack frame: the shared flag is still valid to write, and the
    // guarded pointer has turned null.
    QPointer<QEventLoop> alive(&loop);
    start([finished, alive] {
        *finished = true;
        if (alive)
            alive->quit();
    });
    // If `done` was called inside start, its quit came before exec and had no effect; the loop
    // would then wait out the whole time-out.
    if (*finished)
        return true;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout_ms);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return *finished;
}

void run_aside(const std::function<void()> &work)
{
    if (!QCoreApplication::instance()) {
        work();
        return;
    }
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create(work));
    // Queued, so a thread that finishes before exec leaves its quit waiting in this thread's
    // queue.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // An exit asked of every loop ends this one early too: the work is still waited for.
    worker->wait();
}
