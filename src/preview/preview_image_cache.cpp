#include "preview/preview_image_cache.h"

#include "editor/image_scaling.h"

#include <QFileInfo>
#include <QImageReader>

bool PreviewImageCache::readable_file(const QString &path, qint64 max_bytes)
{
    // QFileInfo follows links and counts only regular files as files.
    const QFileInfo info(path);
    return info.isFile() && info.size() <= max_bytes;
}

QImage PreviewImageCache::missing_image()
{
    static const QImage icon = [] {
        QImage image(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-16.png"));
        if (image.isNull()) {
            image = QImage(16, 16, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
        }
        return image;
    }();
    return icon;
}

QVariant PreviewImageCache::image_for(const QString &path)
{
    const QFileInfo info(path);
    if (!readable_file(path)) {
        QMutexLocker lock(&mutex_);
        forget(path);
        return missing_image();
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
