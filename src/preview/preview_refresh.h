#pragma once
#include "preview/markdown_converter.h"
#include "preview/page_builder.h"

#include <QFont>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class PreviewBrowser;
class QTextDocument;

// The preview's refresh from request to shown page: pages are built on the page builder's
// thread, the newest one is adopted by the pane, the one it replaces goes back to be deleted
// there, and the pane's scroll value survives the swap. Pages change hands only as
// std::unique_ptr, so no second receiver can take or free one.
class PreviewRefresh : public QObject
{
    Q_OBJECT
public:
    explicit PreviewRefresh(PreviewBrowser &pane); // held by the pane, not its QObject child
    ~PreviewRefresh() override;

    // Asks for a page of markdown; relative image paths resolve against image_base_dir. Width,
    // font and images are the pane's own at this moment.
    // With a part, the page holds only that part of a very long text. With a first part, a page
    // of that part is shown while the whole page is built (the pages for a new width or font
    // come whole at once).
    void request(const QString &markdown, const QString &image_base_dir, const MarkdownConverter &converter,
                 std::optional<PageRequest::Part> part = std::nullopt,
                 std::optional<PageRequest::Part> first_part = std::nullopt);
    // The part of the text the shown page holds; nothing for a whole page.
    std::optional<TextPart> shown_part() const;
    // Where a page that holds another part than the one shown should stand, as a fraction of its
    // scroll range (its old scroll value means nothing for the new part). Without it, at the top.
    void set_part_placement(std::function<double()> fraction) { part_placement_ = std::move(fraction); }
    // The pane's width changed. For a long page, asks for the newest text again at the new width
    // (shortly, once the resizing pauses) and returns true: the pane then leaves the shown page's
    // layout alone. Returns false when the pane may lay its page out itself.
    bool rebuild_for_width();
    // The same for a zoom by range points: for a long page the pane takes the new font only with
    // a page built in it. Returns false when the pane may zoom its page itself.
    bool zoom(float range);
    // A page for a new width or font is awaited (asked for or about to be).
    bool rebuilding() const { return rebuild_timer_.isActive() || rebuild_request_ > shown_; }
    // Numbers of the newest page asked for and of the newest shown.
    quint64 requested() const { return requested_; }
    quint64 shown() const { return shown_; }
    // The shown page is the first part of a whole page still to come.
    bool showing_first_part() const { return shown_first_part_; }
    // The shown page's old scroll value is still to be applied again (twice, within 50 ms).
    bool keeping_scroll() const { return scroll_pending_; }
    // Where the user takes the preview wins over a value kept from before the swap.
    void drop_kept_scroll();

    // The preview's pages are deleted on this builder's thread; the pane hands pages back here.
    PageBuilder &builder() const { return *builder_; }

signals:
    // A page was adopted (newest is whether it answers the newest request).
    void page_shown(quint64 sequence, bool newest);
    // The newest request could not be built.
    void page_failed(quint64 sequence, const QString &error);
    // The kept scroll value has been applied for the last time, or was dropped.
    void scroll_settled();

private:
    void deliver(quint64 sequence, std::unique_ptr<QTextDocument> &page);
    void fail(quint64 sequence, const QString &error);
    // Applies the scroll value now and again as the view settles its range.
    void keep_scroll(std::function<int()> value);
    void apply_scroll_value(int value);

    PreviewBrowser &pane_;
    std::unique_ptr<PageBuilder> builder_;
    quint64 requested_ = 0;
    quint64 shown_ = 0;
    bool shown_first_part_ = false;
    // The scroll value of the whole page a first part replaced, for the whole page that follows
    // it; dropped when the user moves the first part.
    std::optional<int> whole_page_value_;
    // Bumped by every swap and by the user's scrolling: re-applications of an older value stop.
    quint64 scroll_generation_ = 0;
    bool scroll_pending_ = false;

    // What the newest page was asked for with, to ask again at a new width; none while a notice
    // stands in for the page.
    struct Source
    {
        QString markdown;
        QString image_base_dir;
        MarkdownConverter converter;
        std::optional<PageRequest::Part> part;
    };
    std::optional<Source> source_;
    QTimer rebuild_timer_;
    quint64 rebuild_request_ = 0;
    // The font a zoom asked for, until a page made in it is shown.
    std::optional<QFont> zoom_font_;
    std::function<double()> part_placement_;
    bool holds_long_page() const;
};
