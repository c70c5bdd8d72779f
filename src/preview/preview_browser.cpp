#include "preview/preview_browser.h"

#include <QFileInfo>
#include <QImage>
#include <QTextDocument>

PreviewBrowser::PreviewBrowser(QWidget *parent) : QTextBrowser(parent) {}

QVariant PreviewBrowser::loadResource(int type, const QUrl &name)
{
    if (type != QTextDocument::ImageResource || !name.isLocalFile())
        return QTextBrowser::loadResource(type, name);
    const QString path = name.toLocalFile();
    const QFileInfo info(path);
    if (!info.isFile()) {
        image_cache_.remove(path);
        return {};
    }
    auto it = image_cache_.find(path);
    if (it != image_cache_.end() && it->modified == info.lastModified() && it->size == info.size())
        return it->image;
    QImage image(path);
    if (image.isNull()) {
        image_cache_.remove(path);
        return {};
    }
    // Bounded: a document with hundreds of distinct images should not pin them all.
    if (image_cache_.size() > 256)
        image_cache_.clear();
    image_cache_.insert(path, CachedImage{info.lastModified(), info.size(), image});
    return image;
}
