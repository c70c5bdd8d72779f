#include "documents/atomic_file.h"

#include <QFileInfo>
#include <QSaveFile>

bool write_file_atomically(const QString &path, const QByteArray &bytes, QString *error)
{
    const QFileInfo existing(path);
    const bool had_file = existing.exists();
    const QFileDevice::Permissions permissions = had_file ? existing.permissions() : QFileDevice::Permissions();

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // commit() alone misses a write that fails part-way (full disk, file size limit) and would
    // put the truncated file in place; an explicit flush reports it.
    if (!file.flush()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (had_file)
        file.setPermissions(permissions);
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
