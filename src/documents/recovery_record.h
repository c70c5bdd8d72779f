#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// What a recovery snapshot holds and the rules around it, free of widgets and threads.

// The document file as it was when opened or last saved, to tell later whether someone else
// changed it meanwhile.
struct RecoveryBase
{
    qint64 size = -1;
    QDateTime modified;  // UTC
    bool operator==(const RecoveryBase &) const = default;
};

struct RecoverySnapshot
{
    std::optional<QString> path;  // none for an untitled document
    QDateTime saved_at;           // UTC
    std::optional<RecoveryBase> base;
    QString text;
    bool operator==(const RecoverySnapshot &) const = default;
};

// The file's bytes (UTF-8 JSON); the text is kept exactly, line endings and all.
QByteArray snapshot_to_bytes(const RecoverySnapshot &snapshot);
// Nothing when the bytes are not a snapshot this program wrote (damaged, truncated, foreign).
std::optional<RecoverySnapshot> snapshot_from_bytes(const QByteArray &bytes);

// The base for a file as it is now; none when it does not exist.
std::optional<RecoveryBase> recovery_base_of(const QString &path);
// Whether the document file changed since the snapshot's base (edited, replaced or removed
// elsewhere). An untitled snapshot never has.
bool document_changed_since(const RecoverySnapshot &snapshot, const std::optional<RecoveryBase> &now);

// The first line with text, shortened for a list.
QString snapshot_preview_line(const QString &text, int max_chars = 60);

// When the next snapshot is due, in the same clock as the arguments: `idle_ms` after the last
// edit, but never later than `max_ms` after the first edit not yet in a snapshot, so continuous
// typing is still saved now and then.
qint64 next_snapshot_due(qint64 first_unsnapshotted_edit, qint64 last_edit, qint64 idle_ms, qint64 max_ms);

// One running program owns "<owner>.lock" and writes "<owner>.snapshot" beside it.
QString snapshot_file_name(const QString &owner);
QString lock_file_name(const QString &owner);
// The owner a snapshot file belongs to; empty for any other file name.
QString snapshot_owner(const QString &file_name);
// The snapshot files among `file_names` whose owner is not running (as `owner_running` says),
// oldest name order kept.
QList<QString> orphaned_snapshots(const QList<QString> &file_names,
                                  const std::function<bool(const QString &owner)> &owner_running);
