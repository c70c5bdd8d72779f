#include "preview/preview_image_cache.h"

#include "editor/image_scaling.h"

#include <QFileInfo>
#include <QImageReader>

QVariant PreviewImageCache::image_for(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        QMutexLocker lock(&mutex_);
        forget(path);
        return {};
    }
    {
        QMutexLocker lock(&mutex_);
        auto it = images_.constFind(path);
        if (it != images_.constEnd() && it->modified == info.lastModified() && it->size == info.size())
            return it->image;
    }
    // Decoded outside the lock: a large image must not hold up the other thread. The header
    // first: a small file may declare a picture far too large to decode; it is shown as a
    // missing image.
    QImageReader reader(path);
    const QImage image = image_size_allowed(reader.size()) ? reader.read() : QImage();
    QMutexLocker lock(&mutex_);
    forget(path);
    if (image.isNull())
        return {};
    // Bounded in count and in bytes: a document with hundreds of distinct or large images
    // should not pin them all.
    if (images_.size() >= 256 || cached_bytes_ + image.sizeInBytes() > max_cached_bytes) {
        images_.clear();
        cached_bytes_ = 0;
    }
    images_.insert(path, CachedImage{info.lastModified(), info.size(), image});
    cached_bytes_ += image.sizeInBytes();
    return image;
}

void PreviewImageCache::forget(const QString &path)
{
    const auto it = images_.find(path);
    if (it == images_.end())
        return;
    cached_bytes_ -= it->image.sizeInBytes();
    images_.erase(it);
}
