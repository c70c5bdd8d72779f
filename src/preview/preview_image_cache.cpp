#include "preview/preview_image_cache.h"

#include <QFileInfo>

QVariant PreviewImageCache::image_for(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        QMutexLocker lock(&mutex_);
        images_.remove(path);
        return {};
    }
    {
        QMutexLocker lock(&mutex_);
        auto it = images_.constFind(path);
        if (it != images_.constEnd() && it->modified == info.lastModified() && it->size == info.size())
            return it->image;
    }
    // Decoded outside the lock: a large image must not hold up the other thread.
    QImage image(path);
    QMutexLocker lock(&mutex_);
    if (image.isNull()) {
        images_.remove(path);
        return {};
    }
    // Bounded: a document with hundreds of distinct images should not pin them all.
    if (images_.size() > 256)
        images_.clear();
    images_.insert(path, CachedImage{info.lastModified(), info.size(), image});
    return image;
}
