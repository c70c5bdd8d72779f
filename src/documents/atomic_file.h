#pragma once
#include <QByteArray>
#include <QString>

// Writes the whole file or nothing: the bytes go to a temporary file beside the target, which
// replaces the target only once everything is on disk. A failure (read-only folder, full disk,
// vanished folder) leaves the previous file as it was. An existing file keeps its permissions.
bool write_file_atomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);
