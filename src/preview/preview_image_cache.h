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
class PreviewImageCache
{
public:
    // The image for a local file, or an invalid variant when it cannot be read.
    QVariant image_for(const QString &path);

private:
    struct CachedImage
    {
        QDateTime modified;
        qint64 size = -1;
        QImage image;
    };
    QMutex mutex_;
    QHash<QString, CachedImage> images_;
};
