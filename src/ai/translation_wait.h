#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>

class AiWorker;
class QEventLoop;

// Waits for one translation worker while the program goes on taking input: run() turns a local
// event loop until the worker reports, the limit passes or cancel() is called. A request left
// behind (time-out, cancel) is aborted, so its connection closes at once.
class TranslationWait : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { answered, failed, timed_out, cancelled };

    // Takes a worker not yet started; it is released when its thread ends.
    TranslationWait(AiWorker *worker, std::chrono::milliseconds limit, QObject *parent = nullptr);
    ~TranslationWait() override;

    Outcome run();
    void cancel();
    // The answer, or the reason for a failure.
    QString text() const { return text_; }

signals:
    // Once a second while waiting: the whole seconds since the start.
    void progress(int elapsed_seconds);

private:
    void settle(Outcome outcome, const QString &text = QString());

    QPointer<AiWorker> worker_;
    std::chrono::milliseconds limit_;
    QEventLoop *loop_ = nullptr;
    bool settled_ = false;
    Outcome outcome_ = Outcome::cancelled;
    QString text_;
};
