#pragma once
#include "documents/recovery_record.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QTimer;
class SerialWorker;

// Keeps a snapshot of the open document's unsaved text in the recovery folder, so a crash, a
// killed process or a power cut loses at most a few seconds of typing. The UI thread only hands
// over the text (a shared copy); the file is written on a thread of its own, in order with the
// removals, so a late write can never bring back a snapshot that was just discarded.
//
// Each running program owns a lock file and one snapshot file; a snapshot whose owner no longer
// runs is an orphan, offered back at the next start.
class DocumentRecovery : public QObject
{
    Q_OBJECT
public:
    struct Document
    {
        bool dirty = false;  // unsaved changes
        std::optional<QString> path;
        QString text;        // a shared copy: no whole-text copy on the UI thread
    };
    struct Options
    {
        QString folder;
        std::chrono::milliseconds idle{2000};
        std::chrono::milliseconds max_interval{30000};
        std::function<Document()> document;  // read when a snapshot is due
        std::function<void(const QString &)> report;  // one failure, told once
    };
    explicit DocumentRecovery(Options options, QObject *parent = nullptr);
    ~DocumentRecovery() override;

    bool active() const { return lock_ != nullptr; }
    QString folder() const { return options_.folder; }
    QString snapshot_path() const;

    // A text change: schedules the next snapshot.
    void note_edit();
    // The file as it is now becomes the base (after opening or saving it).
    void set_base(const std::optional<QString> &path);
    // A restored snapshot keeps the base it was written against.
    void keep_base(const std::optional<RecoveryBase> &base) { base_ = base; }
    // Writes a snapshot now when the document has unsaved changes.
    void snapshot_now();
    // The document was saved, discarded or replaced: its snapshot goes.
    void discard();
    // Waits until every write and removal asked for so far is done (bounded).
    bool flush(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Snapshots left by programs that no longer run, by file path, newest first.
    struct Orphan
    {
        QString file;
        RecoverySnapshot snapshot;
    };
    QList<Orphan> orphans() const;
    // Removes an orphan's files once it is restored or discarded.
    void remove_orphan(const QString &file);

signals:
    void written();       // a snapshot reached the disk (tests wait on these)
    void write_failed();

private:
    void write_done(bool ok, const QString &error);

    Options options_;
    std::unique_ptr<QLockFile> lock_;
    QString owner_;
    std::unique_ptr<SerialWorker> writer_;
    QTimer *timer_ = nullptr;
    QElapsedTimer clock_;
    qint64 first_pending_edit_ = -1;
    qint64 last_edit_ = 0;
    std::optional<RecoveryBase> base_;
    bool failure_reported_ = false;
};
