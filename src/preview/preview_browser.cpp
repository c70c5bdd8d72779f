#include "preview/preview_browser.h"

#include "preview/page_layout.h"
#include "preview/preview_image_cache.h"
#include "preview/preview_refresh.h"

#include <QResizeEvent>
#include <QWheelEvent>
#include <QScrollBar>
#include <QTextDocument>

PreviewBrowser::PreviewBrowser(QWidget *parent)
    : QTextBrowser(parent), images_(std::make_shared<PreviewImageCache>()),
      refresh_(std::make_unique<PreviewRefresh>(*this))
{
}

PreviewBrowser::~PreviewBrowser()
{
    // The pane must let go of the page before it is deleted, and that before the builder's thread
    // (whose font caches the page refers to) ends with refresh_.
    if (owned_page_) {
        // Letting go moves the scroll bars, and their receivers (the window) may already be
        // half destroyed: nobody is told.
        blockSignals(true);
        verticalScrollBar()->blockSignals(true);
        horizontalScrollBar()->blockSignals(true);
        setDocument(nullptr);
        owned_page_.reset();
    }
}

void PreviewBrowser::zoom(float range)
{
    if (!refresh_->zoom(range))
        zoomInF(range);
}

void PreviewBrowser::wheelEvent(QWheelEvent *event)
{
    // QTextEdit zooms a read-only view with Ctrl and the wheel.
    if (event->modifiers() & Qt::ControlModifier) {
        zoom(event->angleDelta().y() / 120.f);
        return;
    }
    QTextBrowser::wheelEvent(event);
}

void PreviewBrowser::resizeEvent(QResizeEvent *event)
{
    // A new width makes QTextEdit lay the whole page out again, here: seconds for a long page.
    // Such a page keeps its layout for the moment, and one built for the new width replaces it.
    if (event->oldSize().width() != event->size().width() && refresh_->rebuild_for_width()) {
        QAbstractScrollArea::resizeEvent(event);
        return;
    }
    QTextBrowser::resizeEvent(event);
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

std::unique_ptr<QTextDocument> PreviewBrowser::adopt_page(std::unique_ptr<QTextDocument> page,
                                                          const std::optional<QFont> &font)
{
    const bool refont = font && *font != this->font();
    // The empty stand-in below would take the scroll bar away and give it back: the pane would
    // change width twice and the page would be laid out again.
    const Qt::ScrollBarPolicy policy = verticalScrollBarPolicy();
    const bool hold_bar = refont && policy == Qt::ScrollBarAsNeeded && verticalScrollBar()->isVisibleTo(this);
    if (hold_bar)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (refont) {
        // A new widget font goes into the shown document at once, which lays it out again: taken
        // while an empty document stands in, the old page and the new are both left alone.
        QTextDocument blank;
        setDocument(&blank);
        setFont(*font);
        setDocument(nullptr);
    }
    {
        PageAdoption adoption(page.get());
        setDocument(page.get());
    }
    if (hold_bar)
        setVerticalScrollBarPolicy(policy);
    return std::exchange(owned_page_, std::move(page));
}
