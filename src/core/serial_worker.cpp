/*
 * Runs posted jobs on one background thread by handing each to cross_thread::post along with a
 * QObject that lives on that thread.
 */
#include "core/serial_worker.h"
#include "core/cross_thread.h"

#include "core/console.h"

#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <memory>

SerialWorker::SerialWorker(const QString &name, std::chrono::milliseconds shutdown_wait)
    : shutdown_wait_(shutdown_wait)
{
    thread_ = new QThread;
    thread_->setObjectName(name);
    context_ = new QObject;
    context_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_->start(QThread::LowPriority);
}

SerialWorker::~SerialWorker()
{
    thread_->quit();
    if (thread_->wait(int(shutdown_wait_.count())))
        delete thread_;
    else
        console::log(QStringLiteral("worker"), QStringLiteral("%1 did not end; leaving it").arg(thread_->objectName()));
}

void SerialWorker::post(std::function<void()> job)
{
    cross_thread::post(context_, std::move(job));
}

bool SerialWorker::flush(std::chrono::milliseconds timeout)
{
    // Shared with the job because a flush that times out returns while the job is still queued,
    // and the job may release the semaphore after this call has ended.
    auto done = std::make_shared<QSemaphore>();
    post([done] { done->release(); });
    return done->tryAcquire(1, int(timeout.count()));
}
