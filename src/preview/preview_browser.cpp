#include "preview/preview_browser.h"

#include "preview/page_builder.h"
#include "preview/page_layout.h"
#include "preview/preview_image_cache.h"

#include <QScrollBar>
#include <QTextDocument>

PreviewBrowser::PreviewBrowser(QWidget *parent)
    : QTextBrowser(parent), images_(std::make_shared<PreviewImageCache>()),
      builder_(std::make_unique<PageBuilder>())
{
}

PreviewBrowser::~PreviewBrowser()
{
    // The pane must let go of the page before it is deleted, and that before the builder's thread
    // (whose font caches the page refers to) ends with builder_.
    if (owned_page_) {
        // Letting go moves the scroll bars, and their receivers (the window) may already be
        // half destroyed: nobody is told.
        blockSignals(true);
        verticalScrollBar()->blockSignals(true);
        horizontalScrollBar()->blockSignals(true);
        setDocument(nullptr);
        delete owned_page_;
    }
}

QVariant PreviewBrowser::loadResource(int type, const QUrl &name)
{
    if (!name.isLocalFile())
        return QTextBrowser::loadResource(type, name);
    if (type == QTextDocument::ImageResource)
        return images_->image_for(name.toLocalFile());
    // A linked style sheet that is a pipe or a device: an empty one, never a blocking read (an
    // invalid answer would make the document read the file itself).
    if (!PreviewImageCache::readable_file(name.toLocalFile()))
        return QByteArray();
    return QTextBrowser::loadResource(type, name);
}

void PreviewBrowser::adopt_page(QTextDocument *page)
{
    QTextDocument *previous = owned_page_;
    {
        PageAdoption adoption(page);
        setDocument(page);
    }
    owned_page_ = page;
    builder_->dispose(previous);
}
