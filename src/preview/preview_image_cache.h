#pragma once
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QVariant>

// Decoded local images shared by the preview widget and the thread that builds its pages. Every
// refresh builds a whole new page, which would otherwise decode each image again; entries are
// keyed by path and checked against the file's modification time and size, so an edited image is
// picked up. Only QImage is held: pages built off the user-interface thread must never carry a
// QPixmap.
//
// A path that is no regular file (a named pipe, a device), or one too large to be an image, is
// never opened: reading a pipe blocks until someone writes, a device may never end. Such a path
// gets the missing-image picture rather than an invalid variant, because Qt's text engine
// answers an invalid one by reading the file itself (harmless only for a regular file).
class PreviewImageCache
{
public:
    // Larger files are not read at all; the decoded size is bounded separately.
    static constexpr qint64 max_image_file_bytes = qint64(256) * 1024 * 1024;

    // The image for a local file; missing_image() for a path that must not be read, an invalid
    // variant for a readable file that is no image (a linked style sheet, a damaged image).
    QVariant image_for(const QString &path);

    // Whether the path may be opened and read in full: a regular file of at most `max_bytes`.
    static bool readable_file(const QString &path, qint64 max_bytes = max_image_file_bytes);
    // What the preview shows for an image it cannot show (Qt's own file icon).
    static QImage missing_image();

private:
    struct CachedImage
    {
        QDateTime modified;
        qint64 size = -1;
        QImage image;
    };
    // Called with the mutex held.
    void forget(const QString &path);

    static constexpr qsizetype max_cached_bytes = qsizetype(512) * 1024 * 1024;
    QMutex mutex_;
    QHash<QString, CachedImage> images_;
    qsizetype cached_bytes_ = 0;
};
