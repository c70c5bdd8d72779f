#include "documents/document_recovery.h"
#include "core/cross_thread.h"

#include "core/console.h"
#include "core/serial_worker.h"
#include "documents/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>

namespace {

const QString kTag = QStringLiteral("recovery");
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A snapshot is at most a document (10 MiB) written as JSON; anything far larger is not ours.
constexpr qint64 kLargestSnapshot = 256LL * 1024 * 1024;

// Made with its final permissions so nobody else can ever look in; an existing folder is
// narrowed to the owner too, since unsaved text may be private.
bool make_private_folder(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir()) {
        if (!QDir().mkpath(info.absolutePath()))
            return false;
        if (!QDir().mkdir(info.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            && !QFileInfo(path).isDir())
            return false;
    }
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool owner_running(const QString &folder, const QString &owner)
{
    const QString lock_path = QDir(folder).filePath(lock_file_name(owner));
    if (!QFileInfo::exists(lock_path))
        return false;
    QLockFile probe(lock_path);
    // Only a dead owner makes a lock stale, never its age: a program may run for weeks.
    probe.setStaleLockTime(0);
    if (!probe.tryLock(0))
        return true;
    probe.unlock();  // removes the dead owner's lock file
    return false;
}

} // namespace

DocumentRecovery::DocumentRecovery(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options))
{
    clock_.start();
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &DocumentRecovery::snapshot_now);

    if (!make_private_folder(options_.folder)) {
        console::log(kTag, QStringLiteral("the recovery folder could not be made: %1").arg(options_.folder));
        return;
    }
    owner_ = QStringLiteral("%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    auto lock = std::make_unique<QLockFile>(QDir(options_.folder).filePath(lock_file_name(owner_)));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        console::log(kTag, QStringLiteral("the recovery folder cannot be used: %1").arg(options_.folder));
        return;
    }
    lock_ = std::move(lock);
    writer_ = std::make_unique<SerialWorker>(QStringLiteral("recovery writer"));
}

DocumentRecovery::~DocumentRecovery()
{
    timer_->stop();
    // The writer finishes what was asked of it before it goes; the lock file goes with the lock,
    // so a clean exit leaves no trace in the folder.
    writer_.reset();
}

QString DocumentRecovery::snapshot_path() const
{
    return owner_.isEmpty() ? QString() : QDir(options_.folder).filePath(snapshot_file_name(owner_));
}

void DocumentRecovery::note_edit()
{
    if (!active())
        return;
    const qint64 now = clock_.elapsed();
    if (first_pending_edit_ < 0)
        first_pending_edit_ = now;
    last_edit_ = now;
    const qint64 due =
        next_snapshot_due(first_pending_edit_, last_edit_, options_.idle.count(), options_.max_interval.count());
    timer_->start(int(std::max<qint64>(0, due - now)));
}

void DocumentRecovery::set_base(const std::optional<QString> &path)
{
    base_ = path ? recovery_base_of(*path) : std::nullopt;
}

void DocumentRecovery::snapshot_now()
{
    timer_->stop();
    first_pending_edit_ = -1;
    if (!active() || !options_.document)
        return;
    Document document = options_.document();
    if (!document.dirty)
        return;
    RecoverySnapshot snapshot{document.path, QDateTime::currentDateTimeUtc(), base_, std::move(document.text)};
    QPointer<DocumentRecovery> self(this);
    writer_->post([self, path = snapshot_path(), snapshot = std::move(snapshot)] {
        QString error;
        // The JSON is made here too: escaping a long text is work the UI thread never sees.
        const bool ok = write_file_atomically(path, snapshot_to_bytes(snapshot), &error, kOwnerOnly);
        cross_thread::post(QCoreApplication::instance(), [self, ok, error] {
            if (self)
                self->write_done(ok, error);
        });
    });
}

void DocumentRecovery::write_done(bool ok, const QString &error)
{
    if (ok) {
        failure_reported_ = false;
        emit written();
        return;
    }
    emit write_failed();
    if (!failure_reported_ && options_.report) {
        failure_reported_ = true;
        options_.report(error);
    }
    // Tried again later, edits or not, without a message each time.
    if (!timer_->isActive())
        timer_->start(int(options_.max_interval.count()));
}

void DocumentRecovery::discard()
{
    timer_->stop();
    first_pending_edit_ = -1;
    if (!active())
        return;
    writer_->post([path = snapshot_path()] { QFile::remove(path); });
}

bool DocumentRecovery::flush(std::chrono::milliseconds timeout)
{
    if (!active())
        return true;
    return writer_->flush(timeout);
}

QList<DocumentRecovery::Orphan> DocumentRecovery::orphans() const
{
    QList<Orphan> found;
    if (!active())
        return found;
    const QDir folder(options_.folder);
    const QStringList names = folder.entryList({QStringLiteral("*.snapshot")}, QDir::Files);
    const auto dead = orphaned_snapshots(names, [this](const QString &owner) {
        return owner == owner_ || owner_running(options_.folder, owner);
    });
    for (const QString &name : dead) {
        const QString path = folder.filePath(name);
        QFile file(path);
        const QFileInfo info(path);
        if (!info.isFile() || info.size() > kLargestSnapshot || !file.open(QIODevice::ReadOnly)) {
            console::log(kTag, QStringLiteral("a snapshot could not be read: %1").arg(path));
            continue;
        }
        const std::optional<RecoverySnapshot> snapshot = snapshot_from_bytes(file.readAll());
        if (!snapshot) {
            console::log(kTag, QStringLiteral("a snapshot is damaged and was left as it is: %1").arg(path));
            continue;
        }
        found.append(Orphan{path, *snapshot});
    }
    std::sort(found.begin(), found.end(),
              [](const Orphan &a, const Orphan &b) { return a.snapshot.saved_at > b.snapshot.saved_at; });
    return found;
}

void DocumentRecovery::remove_orphan(const QString &file)
{
    QFile::remove(file);
}
