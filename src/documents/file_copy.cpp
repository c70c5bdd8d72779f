#include "documents/file_copy.h"

#include <QFile>
#include <QFileInfo>

bool copy_file_unchanged(const QString &source, const QString &target, QString *error)
{
    QFile in(source);
    if (!in.copy(target)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    const QFileInfo original(source);
    // The "User" flags describe what this process may do (root may write anything); setting them
    // would add owner bits the source does not have.
    const QFileDevice::Permissions mode =
        original.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    QFile out(target);
    // The times are set through the open copy, which a read-only source's permissions would
    // forbid: the source's permissions go on last.
    out.setPermissions(mode | QFileDevice::WriteOwner);
    bool timed = out.open(QIODevice::ReadWrite);
    if (timed) {
        timed = out.setFileTime(original.lastModified(), QFileDevice::FileModificationTime) &&
                out.setFileTime(original.lastRead(), QFileDevice::FileAccessTime);
        out.close();
    }
    const bool permitted = out.setPermissions(mode);
    if (!(timed && permitted) && error)
        *error = QStringLiteral("file times or permissions not kept for %1: %2").arg(target, out.errorString());
    // The contents are what matters; times and permissions are a courtesy.
    return true;
}
