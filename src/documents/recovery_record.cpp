/*
 * Turns recovery snapshots into JSON bytes and back, and holds the rules around their files: when
 * the next one is due, how they are named, which have lost their owner and whether the document
 * changed on disk. The functions keep no state, and only recovery_base_of looks at the file system
 * itself. Reading is strict: a field of the wrong kind rejects the whole record, so no half-filled
 * snapshot reaches the caller.
 */
#include "documents/recovery_record.h"

#include <QFileInfo>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;
constexpr int kFormat = 1;
const QString kSnapshotSuffix = QStringLiteral(".snapshot");

// Written in UTC, so the text stands for the same moment when it is read under another time zone.
std::string iso(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

std::optional<QDateTime> time_from(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

} // namespace

QByteArray snapshot_to_bytes(const RecoverySnapshot &snapshot)
{
    Json record = Json::object();
    record["format"] = kFormat;
    record["path"] = snapshot.path ? Json(snapshot.path->toStdString()) : Json(nullptr);
    record["saved_at"] = iso(snapshot.saved_at);
    if (snapshot.base)
        record["base"] = Json{{"size", snapshot.base->size}, {"modified", iso(snapshot.base->modified)}};
    else
        record["base"] = nullptr;
    record["text"] = snapshot.text.toStdString();
    // Text the editor holds may carry lone surrogates; they are replaced rather than refused.
    const std::string out = record.dump(2, ' ', false, Json::error_handler_t::replace);
    return QByteArray::fromStdString(out);
}

std::optional<RecoverySnapshot> snapshot_from_bytes(const QByteArray &bytes)
{
    // The last argument switches exceptions off: broken JSON yields a discarded value, which is
    // not an object and is turned away by the next test.
    const Json record = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!record.is_object() || record.value("format", Json()) != Json(kFormat))
        return std::nullopt;
    RecoverySnapshot snapshot;
    // A missing key reads as null, which here means an untitled document. Any kind other than text
    // or null rejects the record.
    const Json &path = record.value("path", Json());
    if (path.is_string())
        snapshot.path = QString::fromStdString(path.get<std::string>());
    else if (!path.is_null())
        return std::nullopt;
    const auto saved_at = time_from(record.value("saved_at", Json()));
    const Json &text = record.value("text", Json());
    if (!saved_at || !text.is_string())
        return std::nullopt;
    snapshot.saved_at = *saved_at;
    snapshot.text = QString::fromStdString(text.get<std::string>());
    const Json &base = record.value("base", Json());
    // A null or missing base is accepted and stays unset, but a base that is an object must have
    // both a valid time and a whole-number size.
    if (base.is_object()) {
        const auto modified = time_from(base.value("modified", Json()));
        const Json &size = base.value("size", Json());
        if (!modified || !size.is_number_integer())
            return std::nullopt;
        snapshot.base = RecoveryBase{size.get<qint64>(), *modified};
    } else if (!base.is_null()) {
        return std::nullopt;
    }
    return snapshot;
}

std::optional<RecoveryBase> recovery_base_of(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    // Milliseconds are what the record keeps.
    QDateTime modified = info.lastModified().toUTC();
    modified = QDateTime::fromMSecsSinceEpoch(modified.toMSecsSinceEpoch(), Qt::UTC);
    return RecoveryBase{info.size(), modified};
}

bool document_changed_since(const RecoverySnapshot &snapshot, const std::optional<RecoveryBase> &now)
{
    if (!snapshot.path)
        return false;
    // Two absent bases are equal and count as unchanged. A file that has vanished or appeared
    // since the snapshot has a base on one side only and counts as changed.
    return snapshot.base != now;
}

// Takes the first line that is not blank, without its surrounding spaces: "\n  # Plan\nmore" gives
// "# Plan". A longer line is cut to max_chars characters and the ellipsis is added on top; blank
// text gives an empty result.
QString snapshot_preview_line(const QString &text, int max_chars)
{
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed().toString();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.size() <= max_chars)
            return trimmed;
        return trimmed.left(max_chars) + QStringLiteral("…");
    }
    return {};
}

// Each edit pushes the idle deadline back, but the first unsaved edit sets a ceiling. With idle_ms
// 2000, max_ms 10000 and a first edit at 0, a last edit at 5000 gives 7000, while one at 9500
// gives 10000 rather than 11500.
qint64 next_snapshot_due(qint64 first_unsnapshotted_edit, qint64 last_edit, qint64 idle_ms, qint64 max_ms)
{
    return std::min(last_edit + idle_ms, first_unsnapshotted_edit + max_ms);
}

QString snapshot_file_name(const QString &owner)
{
    return owner + kSnapshotSuffix;
}

// Shares the owner part with the snapshot's name but not its suffix, so orphaned_snapshots passes
// over lock files in a listing.
QString lock_file_name(const QString &owner)
{
    return owner + QStringLiteral(".lock");
}

// Reverses snapshot_file_name: "abc.snapshot" gives "abc". Another suffix, or the suffix with
// nothing before it, gives an empty text, which callers take as not a snapshot.
QString snapshot_owner(const QString &file_name)
{
    if (!file_name.endsWith(kSnapshotSuffix) || file_name.size() == kSnapshotSuffix.size())
        return {};
    return file_name.left(file_name.size() - kSnapshotSuffix.size());
}

QList<QString> orphaned_snapshots(const QList<QString> &file_names,
                                  const std::function<bool(const QString &owner)> &owner_running)
{
    QList<QString> orphans;
    for (const QString &name : file_names) {
        const QString owner = snapshot_owner(name);
        if (!owner.isEmpty() && !owner_running(owner))
            orphans.append(name);
    }
    return orphans;
}
