#pragma once
#include "ai/workers.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

// One network fetch a dialog starts and may give up on: the work runs on its own thread with an
// abort flag, and its result reaches the dialog on the UI thread only if the dialog still wants
// it. Like every thread of the AI area it has no parent and deletes itself when done, so a dialog
// closed meanwhile never waits for the network and never destroys a running thread.
class BackgroundCall : public AbandonableThread
{
    Q_OBJECT
public:
    using Work = std::function<void(const std::atomic_bool *abort)>;
    explicit BackgroundCall(Work work);

    // The request is aborted and whatever it yields goes nowhere.
    void cancel();
    bool is_cancelled() const { return _abort.load(); }

protected:
    void run() override;

private:
    Work work_;
};

// Runs `work` off the UI thread and hands its result to `done` on the UI thread, as long as
// `context` lives and the call was not cancelled. The work gets copies only.
template <class Result>
QPointer<BackgroundCall> run_in_background(QObject *context, std::function<Result(const std::atomic_bool *)> work,
                                           std::function<void(const Result &)> done)
{
    auto result = std::make_shared<Result>();
    auto *call = new BackgroundCall([result, work = std::move(work)](const std::atomic_bool *abort) {
        *result = work(abort);
    });
    QObject::connect(call, &QThread::finished, context, [call, result, done = std::move(done)] {
        if (!call->is_cancelled())
            done(*result);
    });
    call->release_when_done();
    call->start();
    return call;
}
