#pragma once
#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <optional>

// Writes the whole file or nothing: the bytes go to a temporary file beside the target, which
// replaces the target only once everything is on disk. A failure (read-only folder, full disk,
// vanished folder) leaves the previous file as it was, and its text names the real cause.
// An existing file keeps its permissions, unless `permissions` is given: then the file gets
// exactly those, set before the first byte is written (for files that may hold a secret).
bool write_file_atomically(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                           std::optional<QFileDevice::Permissions> permissions = std::nullopt);
