/*
 * Holds its caller in a nested event loop until one AI worker's outcome is known. The worker's
 * signals, the deadline timer and cancel() all lead to settle(), which keeps the first outcome and
 * quits the loop. run() then cuts the connections and aborts a worker that was left behind.
 */
#include "ai/translation_wait.h"

#include "ai/workers.h"

#include <QEventLoop>
#include <QTimer>

TranslationWait::TranslationWait(AiWorker *worker, std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent), worker_(worker), limit_(limit)
{
}

TranslationWait::~TranslationWait()
{
    // Never started: nobody else will release it.
    if (worker_ && !worker_->isRunning() && !worker_->isFinished())
        delete worker_;
}

void TranslationWait::settle(Outcome outcome, const QString &text)
{
    if (settled_)
        return;
    settled_ = true;
    outcome_ = outcome;
    text_ = text;
    if (loop_)
        loop_->quit();
}

void TranslationWait::cancel()
{
    settle(Outcome::cancelled);
}

TranslationWait::Outcome TranslationWait::run()
{
    // After a cancel() that came first, the worker stays unstarted and the destructor deletes it;
    // a repeated run() only returns the stored outcome.
    if (!worker_ || settled_)
        return settled_ ? outcome_ : Outcome::cancelled;
    AiWorker *worker = worker_;
    connect(worker, &AiWorker::finished, this, [this](const QString &answer) { settle(Outcome::answered, answer); });
    connect(worker, &AiWorker::error, this, [this](const QString &message) { settle(Outcome::failed, message); });
    // A cut or blocked translation is not put into the document.
    connect(worker, &AiWorker::incomplete, this,
            [this](const QString &, const QString &note) { settle(Outcome::failed, note); });
    connect(worker, &AiWorker::cancelled, this, [this] { settle(Outcome::cancelled); });

    int elapsed = 0;
    QTimer clock;
    clock.setInterval(1000);
    connect(&clock, &QTimer::timeout, this, [this, &elapsed] { emit progress(++elapsed); });
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] { settle(Outcome::timed_out); });

    QEventLoop loop;
    loop_ = &loop;
    worker->release_when_done();
    worker->start();
    clock.start();
    deadline.start(limit_);
    // quit() has no effect on a loop that is not yet running, so an outcome settled earlier must
    // skip exec().
    if (!settled_)
        loop.exec();
    loop_ = nullptr;
    // The QPointer is null if the worker has already deleted itself.
    if (worker_) {
        disconnect(worker_, nullptr, this, nullptr);
        if (outcome_ == Outcome::timed_out || outcome_ == Outcome::cancelled)
            worker_->cancel();
    }
    return outcome_;
}
