#pragma once
#include <QString>
#include <chrono>
#include <functional>

class QObject;
class QThread;

// One background thread that runs posted jobs in order, for work the UI thread hands over and
// forgets (writing a file, counting a long text). Jobs get copies, never widgets. Destroying
// the worker lets the queued jobs finish (bounded): a thread that is still stuck then is left
// to end on its own rather than destroyed under its feet.
class SerialWorker
{
public:
    explicit SerialWorker(const QString &name, std::chrono::milliseconds shutdown_wait = std::chrono::seconds(10));
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    void post(std::function<void()> job);
    // Waits until every job posted so far has run; false when that took longer than `timeout`.
    bool flush(std::chrono::milliseconds timeout);

private:
    QThread *thread_ = nullptr;
    QObject *context_ = nullptr;
    std::chrono::milliseconds shutdown_wait_;
};
