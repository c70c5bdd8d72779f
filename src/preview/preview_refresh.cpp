#include "preview/preview_refresh.h"

#include "preview/page_anchor.h"
#include "preview/page_builder.h"
#include "preview/preview_browser.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <utility>

PreviewRefresh::PreviewRefresh(PreviewBrowser &pane)
    : pane_(pane),
      builder_(std::make_unique<PageBuilder>(
          [this](quint64 sequence, std::unique_ptr<QTextDocument> &page) { deliver(sequence, page); },
          [this](quint64 sequence, const QString &error) { fail(sequence, error); }))
{
    connect(pane_.verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        // Moved by the user, the first part leads: the whole page takes its place from it.
        whole_page_value_.reset();
        drop_kept_scroll();
    });
    rebuild_timer_.setSingleShot(true);
    rebuild_timer_.setInterval(100);
    connect(&rebuild_timer_, &QTimer::timeout, this, [this] {
        if (source_) {
            const Source source = *source_;
            request(source.markdown, source.image_base_dir, source.converter, source.part);
            rebuild_request_ = requested_;
        }
    });
}

PreviewRefresh::~PreviewRefresh() = default;

void PreviewRefresh::request(const QString &markdown, const QString &image_base_dir,
                             const MarkdownConverter &converter, std::optional<PageRequest::Part> part,
                             std::optional<PageRequest::Part> first_part)
{
    const QTextDocument *shown = pane_.document();
    source_ = Source{markdown, image_base_dir, converter, part};
    rebuild_timer_.stop();
    PageRequest request;
    request.sequence = ++requested_;
    request.markdown = markdown;
    request.image_base_dir = image_base_dir;
    request.width = pane_.viewport()->width();
    const QScrollBar *bar = pane_.verticalScrollBar();
    if (pane_.verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !bar->isVisibleTo(&pane_)) {
        request.width_with_scroll_bar = request.width - bar->sizeHint().width();
        request.viewport_height = pane_.viewport()->height();
    }
    request.font = zoom_font_.value_or(shown->defaultFont());
    request.text_option = shown->defaultTextOption();
    request.document_margin = shown->documentMargin();
    request.converter = converter;
    request.images = pane_.image_cache();
    request.part = part;
    request.first_part = first_part;
    builder_->request(std::move(request));
}

std::optional<TextPart> PreviewRefresh::shown_part() const
{
    return page_part(pane_.document());
}

bool PreviewRefresh::holds_long_page() const
{
    // Below this the pane lays a page out in a few tens of milliseconds at most.
    constexpr int long_page_characters = 20000;
    return source_ && pane_.document()->characterCount() >= long_page_characters;
}

bool PreviewRefresh::rebuild_for_width()
{
    if (!holds_long_page())
        return false;
    rebuild_timer_.start();
    return true;
}

bool PreviewRefresh::zoom(float range)
{
    if (!zoom_font_ && !holds_long_page())
        return false;
    // As QTextEdit zooms: by points, never to nothing.
    QFont font = zoom_font_.value_or(pane_.font());
    const qreal size = font.pointSizeF() + range;
    if (range == 0 || size <= 0)
        return true;
    font.setPointSizeF(size);
    zoom_font_ = font;
    rebuild_timer_.start();
    return true;
}

void PreviewRefresh::deliver(quint64 sequence, std::unique_ptr<QTextDocument> &page)
{
    const bool first_part = page_comes_before_whole(page.get());
    // A page built for older text than the one shown arrived late: the builder takes it back.
    // The whole page that follows a first part of the same text is the one that may come after.
    if (sequence < shown_ || (sequence == shown_ && (first_part || !shown_first_part_)))
        return;
    // One made in the font from before a zoom would have to be laid out again here: the page
    // asked for in the new font is on its way.
    if (zoom_font_ && page->defaultFont() != *zoom_font_ && sequence < requested_)
        return;
    shown_ = sequence;
    const int value = pane_.verticalScrollBar()->value();
    // A page of another part of a very long text: its old scroll value means nothing there.
    const std::optional<TextPart> old_part = shown_part();
    const std::optional<TextPart> new_part = page_part(page.get());
    const bool same_place = old_part.has_value() == new_part.has_value()
        && (!old_part || old_part->begin == new_part->begin);
    // Between a whole page and a first part, the place is found again by the text that stands
    // there; the whole page that ends a first part goes back to where the last whole page stood.
    const bool was_first_part = std::exchange(shown_first_part_, first_part);
    if (first_part && !old_part)
        whole_page_value_ = value;
    std::optional<int> back_to;
    if (!first_part) {
        back_to = std::exchange(whole_page_value_, std::nullopt);
        if (new_part)
            back_to.reset();
    }
    std::optional<PageAnchor> anchor;
    if (!back_to && !same_place && (first_part || was_first_part))
        anchor = page_anchor(*pane_.document(), value);
    // The preview was zoomed while the page was being built.
    const QFont font = zoom_font_.value_or(pane_.document()->defaultFont());
    if (page->defaultFont() != font)
        page->setDefaultFont(font);
    // A long page laid out for the pane with its scroll bar while the bar is hidden: brought in
    // first, the bar narrows the pane to the page's width, so adopting it keeps its layout.
    const qreal built_width = page->pageSize().width();
    const bool bring_bar = built_width > 0 && built_width < pane_.viewport()->width()
        && pane_.verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !pane_.verticalScrollBar()->isVisibleTo(&pane_);
    if (bring_bar)
        pane_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    builder_->dispose(pane_.adopt_page(std::move(page), std::exchange(zoom_font_, std::nullopt)));
    if (bring_bar)
        pane_.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const auto placed = [this] {
        const QScrollBar *bar = pane_.verticalScrollBar();
        const double fraction = part_placement_ ? part_placement_() : 0.0;
        return bar->minimum() + int((bar->maximum() - bar->minimum()) * fraction);
    };
    if (back_to) {
        keep_scroll([value = *back_to] { return value; });
    } else if (anchor) {
        const std::optional<qreal> found = find_page_anchor(*pane_.document(), *anchor, placed());
        if (found)
            keep_scroll([value = int(*found)] { return value; });
        else
            keep_scroll(placed);
    } else if (same_place) {
        keep_scroll([value] { return value; });
    } else {
        keep_scroll(placed);
    }
    emit page_shown(sequence, sequence == requested_ && !first_part);
}

void PreviewRefresh::fail(quint64 sequence, const QString &error)
{
    // No page for a new width is coming after this one.
    if (sequence >= rebuild_request_)
        rebuild_request_ = 0;
    if (sequence == requested_)
        emit page_failed(sequence, error);
}

void PreviewRefresh::keep_scroll(std::function<int()> value)
{
    QScrollBar *bar = pane_.verticalScrollBar();
    if (value() > bar->maximum()) {
        // The page has not been laid out as far as the old position (it was laid out again on
        // adoption, lazily): finish it now, or the value would be cut to the part laid out so far.
        QAbstractTextDocumentLayout *layout = pane_.document()->documentLayout();
        emit layout->documentSizeChanged(layout->documentSize());
    }
    apply_scroll_value(value());
    // The view settles its range over the next events; the value is applied again after them.
    const quint64 generation = ++scroll_generation_;
    scroll_pending_ = true;
    QTimer::singleShot(10, this, [this, value, generation] {
        if (generation == scroll_generation_)
            apply_scroll_value(value());
    });
    QTimer::singleShot(50, this, [this, value, generation] {
        if (generation != scroll_generation_)
            return;
        apply_scroll_value(value());
        scroll_pending_ = false;
        emit scroll_settled();
    });
}

void PreviewRefresh::drop_kept_scroll()
{
    if (!scroll_pending_)
        return;
    ++scroll_generation_;
    scroll_pending_ = false;
    emit scroll_settled();
}

void PreviewRefresh::apply_scroll_value(int value)
{
    // QScrollBar clamps to its range, so a shorter document ends up at its end.
    pane_.verticalScrollBar()->setValue(value);
}
