#pragma once
#include "preview/markdown_converter.h"
#include "preview/preview_part.h"

#include <QFont>
#include <QObject>
#include <QString>
#include <QTextOption>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PreviewImageCache;
class QTextDocument;

// Everything a preview page needs, copied on the user-interface thread: the builder never reads
// the window or its widgets.
struct PageRequest
{
    quint64 sequence = 0;
    QString markdown;
    QString image_base_dir;
    qreal width = 0;          // the preview viewport's width
    // When the pane shows no vertical scroll bar now (a short page, the start-up placeholder): its
    // width once a page taller than viewport_height brings the bar in. Zero otherwise.
    qreal width_with_scroll_bar = 0;
    qreal viewport_height = 0;
    QFont font;               // the preview's font, zoom included
    QTextOption text_option;  // the preview document's default text option
    qreal document_margin = 0;
    MarkdownConverter converter;
    std::shared_ptr<PreviewImageCache> images;
    // For a very long text: only the part that begins at or before `from` (preview_part).
    struct Part
    {
        qsizetype from = 0;
        qsizetype characters = 0;
    };
    std::optional<Part> part;
    // For a whole page that takes seconds: a page of this part goes out first, so what the writer
    // looks at shows at once; the whole page follows unless a newer request came meanwhile.
    std::optional<Part> first_part;
};

// The part of its text a page shows; nothing for a page of the whole text.
std::optional<TextPart> page_part(const QTextDocument *page);
// A page of the part shown first while the whole page is built (PageRequest::first_part).
bool page_comes_before_whole(const QTextDocument *page);
// The share of a scroll range (minimum to maximum) that leads to the notes the converter collects
// at the end of a page of a part: the editor's way through the part leads through the page above
// them, whatever their place in the text. 1 when the page has no notes, or is not laid out yet.
double part_share_above_notes(const QTextDocument *page, int minimum, int maximum);

// Builds a finished page from a request: the steps of one refresh that do not touch a widget.
// The page's images come from the shared cache as QImage only, so it may be used and deleted on
// any one thread at a time. Throws on a conversion failure. When superseded() turns true between
// the stages of the work (a newer request came), gives up and returns no page.
std::unique_ptr<QTextDocument> build_page(const PageRequest &request, QString *rewrite_error = nullptr,
                                          const std::function<bool()> &superseded = {});
// The page of request.first_part, which goes out before the whole page: the part as it renders
// within the whole, without the notices of a part that stands in for the whole. `converted` is
// called once its Markdown is converted.
std::unique_ptr<QTextDocument> build_first_part_page(const PageRequest &request, QString *rewrite_error = nullptr,
                                                     const std::function<void()> &converted = {});

// Long-lived threads that build preview pages: one for whole pages, one for the first parts that
// go out before them. Threads are kept rather than started per page because the font caches that
// laid-out pages refer to belong to the thread that made them. A first part and its whole page
// are built side by side, and the whole page is sent only after the first part, so they arrive
// in order. Requests are answered newest first: a request still waiting when a newer one arrives
// is dropped unanswered.
class PageBuilder : public QObject
{
    Q_OBJECT
public:
    // Both are called on the thread that made the builder. A delivered page belongs to whoever
    // takes it from the pointer; one nobody took is disposed of.
    using Delivery = std::function<void(quint64 sequence, std::unique_ptr<QTextDocument> &page)>;
    using Failure = std::function<void(quint64 sequence, const QString &error)>;

    PageBuilder(Delivery deliver, Failure fail, QObject *parent = nullptr);
    ~PageBuilder() override;

    void request(PageRequest request);
    // Takes a page back and deletes it on the thread that built it (a large page takes a while), then
    // gives the freed memory back once no newer page is on its way. Called with no page after
    // the first page replaced one the pane did not own (the start-up placeholder).
    void dispose(std::unique_ptr<QTextDocument> page);
    // How long after the last page was handed back the memory it left in the heap is given back.
    static constexpr std::chrono::milliseconds memory_given_back_after{10'000};
    // A page is being built or waits to be: the import and layout of a long page cannot be
    // interrupted half-way, so whoever would wait for the thread can ask first.
    bool busy() const { return pending_->load() > 0; }

private:
    Delivery deliver_;
    Failure fail_;
    QThread thread_;
    QObject *worker_ = nullptr;
    QThread first_part_thread_;
    QObject *first_part_worker_ = nullptr;
    std::shared_ptr<std::atomic<quint64>> newest_;
    std::shared_ptr<std::atomic<int>> pending_;
    // Set while the builder is being destroyed: a whole page waiting for its first part stops.
    std::shared_ptr<std::atomic<bool>> closing_;
};
