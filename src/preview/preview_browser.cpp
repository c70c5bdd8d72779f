#include "preview/preview_browser.h"

#include "editor/image_scaling.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTextDocument>

PreviewBrowser::PreviewBrowser(QWidget *parent) : QTextBrowser(parent) {}

void PreviewBrowser::forget_image(const QString &path)
{
    const auto it = image_cache_.find(path);
    if (it == image_cache_.end())
        return;
    cached_bytes_ -= it->image.sizeInBytes();
    image_cache_.erase(it);
}

QVariant PreviewBrowser::loadResource(int type, const QUrl &name)
{
    if (type != QTextDocument::ImageResource || !name.isLocalFile())
        return QTextBrowser::loadResource(type, name);
    const QString path = name.toLocalFile();
    const QFileInfo info(path);
    if (!info.isFile()) {
        forget_image(path);
        return {};
    }
    auto it = image_cache_.find(path);
    if (it != image_cache_.end() && it->modified == info.lastModified() && it->size == info.size())
        return it->image;
    forget_image(path);
    // The header first: a small file may declare a picture far too large to decode on the
    // window's thread; it is shown as a missing image.
    QImageReader reader(path);
    if (!image_size_allowed(reader.size()))
        return {};
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // Bounded in count and in bytes: a document with hundreds of distinct or large images
    // should not pin them all.
    if (image_cache_.size() >= 256 || cached_bytes_ + image.sizeInBytes() > max_cached_bytes) {
        image_cache_.clear();
        cached_bytes_ = 0;
    }
    image_cache_.insert(path, CachedImage{info.lastModified(), info.size(), image});
    cached_bytes_ += image.sizeInBytes();
    return image;
}
