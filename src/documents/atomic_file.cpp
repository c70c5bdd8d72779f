#include "documents/atomic_file.h"

#include <QFileInfo>
#include <QSaveFile>

bool write_file_atomically(const QString &path, const QByteArray &bytes, QString *error,
                           std::optional<QFileDevice::Permissions> permissions)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QFileInfo existing(path);
    if (!permissions && existing.exists())
        permissions = existing.permissions();

    // Unbuffered, so each write reaches the file at once: a buffered flush that the disk takes
    // only in part (full disk, size limit) loses the system's reason and says "Unknown error".
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    if (permissions && !file.setPermissions(*permissions)) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    // A short write is retried with the rest; the attempt that cannot write anything carries
    // the system's reason (no space left, file too large, I/O error).
    qsizetype written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            const QString why = file.errorString();
            file.cancelWriting();
            return fail(why);
        }
        written += qsizetype(n);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
