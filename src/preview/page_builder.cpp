#include "preview/page_builder.h"
#include "core/cross_thread.h"

#include "core/console.h"
#include "core/describe.h"
#include "preview/image_paths.h"
#include "preview/nesting_cap.h"
#include "preview/page_layout.h"
#include "preview/preview_image_cache.h"
#include "preview/preview_page.h"

#include <QCoreApplication>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <malloc.h>
#include <mutex>
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// A page whose local resources come from the shared cache. Qt's own loader, which the text
// engine asks before any resource provider, opens whatever local file it is pointed at: a named
// pipe would block this thread for good and a device such as /dev/zero would never end.
class CachedResourcePage : public QTextDocument
{
public:
    explicit CachedResourcePage(std::shared_ptr<PreviewImageCache> images) : images_(std::move(images)) {}
    // Deleted on the builder's thread once the pane is done with it (PageBuilder::dispose).
    ~CachedResourcePage() override
    {
        // Moving a page between threads makes Qt post each of its objects that has timers (its
        // layout) a call that registers them again, and Qt frees its list of those timers only
        // in that call. A page deleted before the call ran (handed back at once, or the window
        // closed first) would lose the list: the calls run first.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        for (QObject *part : findChildren<QObject *>())
            QCoreApplication::sendPostedEvents(part, QEvent::MetaCall);
        cross_thread::received(this);
    }

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (images_ && name.isLocalFile()) {
            if (type == QTextDocument::ImageResource) {
                const QVariant image = images_->image_for(name.toLocalFile());
                if (image.isValid())
                    return image;
            } else if (!PreviewImageCache::readable_file(name.toLocalFile())) {
                return QByteArray();
            }
        }
        // What remains is a regular file of bounded size, or no local file at all.
        return QTextDocument::loadResource(type, name);
    }

private:
    std::shared_ptr<PreviewImageCache> images_;
};

} // namespace

namespace {

const char kPartBegin[] = "penwick_part_begin";
const char kPartEnd[] = "penwick_part_end";
const char kPartTotal[] = "penwick_part_total";
const char kPartFirstLine[] = "penwick_part_first_line";
const char kPartLastLine[] = "penwick_part_last_line";
const char kBeforeWhole[] = "penwick_before_whole";
const char kNotesBlock[] = "penwick_notes_block";

// The first block of the notes at the end of the page, found from the end: the last block that
// carries a note's anchor belongs to their list, whose first item is the first note. (A
// reference to a note carries "fnref-" anchors.)
int notes_block(const QTextDocument *page)
{
    for (QTextBlock block = page->lastBlock(); block.isValid(); block = block.previous()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.hasProperty(QTextFormat::AnchorName))
                continue;
            const QStringList names = format.anchorNames();
            if (std::any_of(names.begin(), names.end(), [](const QString &n) { return n.startsWith(u"fn-"); })) {
                const QTextList *list = block.textList();
                return list && list->count() > 0 ? list->item(0).blockNumber() : block.blockNumber();
            }
        }
    }
    return -1;
}

void set_page_part(QTextDocument *page, const TextPart &part)
{
    page->setProperty(kPartBegin, qlonglong(part.begin));
    page->setProperty(kPartEnd, qlonglong(part.end));
    page->setProperty(kPartTotal, qlonglong(part.total));
    page->setProperty(kPartFirstLine, part.first_line);
    page->setProperty(kPartLastLine, part.last_line);
}

} // namespace

bool page_comes_before_whole(const QTextDocument *page)
{
    return page && page->property(kBeforeWhole).toBool();
}

double part_share_above_notes(const QTextDocument *page, int minimum, int maximum)
{
    const int number = page ? page->property(kNotesBlock).toInt() : 0;
    if (number <= 0 || maximum <= minimum)
        return 1.0;
    // Asking a page that is still being laid out where a block far down stands would lay it out
    // to there at once.
    const std::optional<PageLayoutState> state = page_layout_state(page);
    const QTextBlock block = page->findBlockByNumber(number);
    if (!state || !state->complete || !block.isValid())
        return 1.0;
    const qreal top = page->documentLayout()->blockBoundingRect(block).top();
    return std::clamp((top - minimum) / (qreal(maximum) - minimum), 0.0, 1.0);
}

std::optional<TextPart> page_part(const QTextDocument *page)
{
    if (!page || !page->property(kPartBegin).isValid())
        return std::nullopt;
    TextPart part;
    part.begin = page->property(kPartBegin).toLongLong();
    part.end = page->property(kPartEnd).toLongLong();
    part.total = page->property(kPartTotal).toLongLong();
    part.first_line = page->property(kPartFirstLine).toInt();
    part.last_line = page->property(kPartLastLine).toInt();
    return part;
}

namespace {

enum class PartNotices { shown, left_out };

std::unique_ptr<QTextDocument> build_page_of(const PageRequest &request, const std::optional<PageRequest::Part> &asked,
                                             PartNotices notices, QString *rewrite_error,
                                             const std::function<bool()> &superseded,
                                             const std::function<void()> &converted = {})
{
    const auto give_up = [&] { return superseded && superseded(); };
    std::optional<TextPart> part;
    QString fragment;
    if (asked) {
        part = preview_part(request.markdown, asked->from, asked->characters);
        const QString encoded = encode_image_targets(request.markdown.mid(part->begin, part->end - part->begin)
                                                     + footnotes_from_outside(request.markdown, *part));
        fragment = cap_html_nesting(request.converter.to_html(encoded));
        if (notices == PartNotices::shown)
            fragment = preview_part_header(*part) + fragment + preview_part_footer(*part);
    } else {
        fragment = cap_html_nesting(request.converter.to_html(encode_image_targets(request.markdown)));
    }
    if (converted)
        converted();
    QString page_html = build_preview_page(fragment);
    try {
        page_html = absolutize_image_sources(page_html, request.image_base_dir);
    } catch (const std::exception &e) {
        if (rewrite_error)
            *rewrite_error = describe(e);
    }
    if (give_up())
        return nullptr;

    auto page = std::make_unique<CachedResourcePage>(request.images);
    if (part)
        set_page_part(page.get(), *part);
    if (notices == PartNotices::left_out)
        page->setProperty(kBeforeWhole, true);
    prepare_page_layout(page.get());
    page->setDefaultFont(request.font);
    page->setDefaultTextOption(request.text_option);
    page->setDocumentMargin(request.document_margin);
    page->setUndoRedoEnabled(false);
    page->setHtml(page_html);
    if (give_up())
        return nullptr;
    if (part && notices == PartNotices::shown)
        page->setProperty(kNotesBlock, notes_block(page.get()));
    if (request.width_with_scroll_bar > 0) {
        // A page made at the width without the bar would be laid out again on the UI thread as
        // soon as the bar came in: a long page is laid out for the narrower pane at once, and
        // only a page that turns out to fit is laid out again here at the full width.
        const std::optional<qreal> height = lay_out_page(page.get(), request.width_with_scroll_bar);
        if (!height || *height > request.viewport_height)
            return page;
    }
    lay_out_page(page.get(), request.width);
    return page;
}

} // namespace

std::unique_ptr<QTextDocument> build_page(const PageRequest &request, QString *rewrite_error,
                                          const std::function<bool()> &superseded)
{
    return build_page_of(request, request.part, PartNotices::shown, rewrite_error, superseded);
}

std::unique_ptr<QTextDocument> build_first_part_page(const PageRequest &request, QString *rewrite_error,
                                                     const std::function<void()> &converted)
{
    return build_page_of(request, request.first_part, PartNotices::left_out, rewrite_error, {}, converted);
}

namespace {

// Passed from a first part's build to its whole page when the first part reaches a point (its
// Markdown converted, its page sent) or gives up; at the latest when the first part's call is
// destroyed, run or not.
class Baton
{
public:
    Baton() : taken_(promise_.get_future().share()) {}
    ~Baton() { pass(); }
    void pass()
    {
        std::call_once(passed_, [this] { promise_.set_value(); });
    }
    std::shared_future<void> taken() const { return taken_; }

private:
    std::promise<void> promise_;
    std::shared_future<void> taken_;
    std::once_flag passed_;
};

// False when the builder is closing before the baton came.
bool wait_for_baton(const std::shared_future<void> &baton, const std::atomic<bool> &closing)
{
    while (baton.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (closing.load())
            return false;
    }
    return true;
}

} // namespace

PageBuilder::PageBuilder(Delivery deliver, Failure fail, QObject *parent)
    : QObject(parent), deliver_(std::move(deliver)), fail_(std::move(fail)),
      newest_(std::make_shared<std::atomic<quint64>>(0)), pending_(std::make_shared<std::atomic<int>>(0)),
      closing_(std::make_shared<std::atomic<bool>>(false))
{
    const auto start = [](QThread &thread, QObject *&worker, const QString &name) {
        thread.setObjectName(name);
        worker = new QObject;
        worker->moveToThread(&thread);
        connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
    };
    start(thread_, worker_, QStringLiteral("preview pages"));
    start(first_part_thread_, first_part_worker_, QStringLiteral("preview first parts"));
#ifdef Q_OS_LINUX
    // On two cores the window, a first part and a whole page would share the processor evenly,
    // and the first part, which is what the writer waits to see, would come later for it. The
    // thread of whole pages (and of the parts of very long texts) yields to the window and to
    // first parts; alone, it still has a core to itself. (Linux keeps a nice value per thread;
    // Qt's thread priorities do nothing under the default scheduler.)
    cross_thread::post(worker_, [] { setpriority(PRIO_PROCESS, gettid(), 5); });
#endif
}

PageBuilder::~PageBuilder()
{
    closing_->store(true);
    first_part_thread_.quit();
    thread_.quit();
    first_part_thread_.wait();
    thread_.wait();
    // Pages posted to this object and not yet delivered are deleted with their calls.
}

void PageBuilder::request(PageRequest request)
{
    newest_->store(request.sequence);
    QThread *home = thread();
    const auto asked = std::make_shared<const PageRequest>(std::move(request));
    // On its way to the user-interface thread a page belongs to the call that delivers it: should
    // that never run (the receiver went away first), it is deleted with the call.
    const auto send = [this, home](quint64 sequence, std::unique_ptr<QTextDocument> page, const QString &failure,
                                   const QString &rewrite_error) {
        if (page)
            page->moveToThread(home);
        // Reported from the receiving thread, like every other console line of the window.
        cross_thread::post(this, [this, sequence, page = std::move(page), failure, rewrite_error]() mutable {
            if (!rewrite_error.isEmpty())
                console::log(QStringLiteral("preview"), QStringLiteral("Image path rewrite failed: %1").arg(rewrite_error));
            if (page) {
                std::unique_ptr<QTextDocument> delivered(page.release());
                deliver_(sequence, delivered);
                if (delivered)
                    dispose(std::move(delivered));
            } else {
                fail_(sequence, failure);
            }
        });
    };
    struct Done
    {
        std::atomic<int> &pending;
        ~Done() { pending.fetch_sub(1); }
    };

    // A first part goes out before its whole page. The two are built side by side, but Markdown is
    // parsed one text at a time (markdown_converter), so the whole page waits for the first part's
    // conversion, which is short, and then for its sending.
    std::shared_future<void> first_part_converted;
    std::shared_future<void> first_part_sent;
    if (asked->first_part) {
        auto converted = std::make_shared<Baton>();
        auto sent = std::make_shared<Baton>();
        first_part_converted = converted->taken();
        first_part_sent = sent->taken();
        pending_->fetch_add(1);
        cross_thread::post(first_part_worker_, [send, asked, converted, sent, newest = newest_, pending = pending_] {
            Done done{*pending};
            if (asked->sequence < newest->load())
                return;
            QString rewrite_error;
            std::unique_ptr<QTextDocument> page;
            try {
                page = build_first_part_page(*asked, &rewrite_error, [&] { converted->pass(); });
            } catch (...) {
                // A first part that failed says nothing: the whole page answers the request.
            }
            converted->pass();
            if (page)
                send(asked->sequence, std::move(page), QString(), rewrite_error);
            sent->pass();
        });
    }

    pending_->fetch_add(1);
    cross_thread::post(worker_, [send, asked, first_part_converted, first_part_sent, newest = newest_,
                                 pending = pending_, closing = closing_] {
        Done done{*pending};
        if (asked->sequence < newest->load())
            return;
        if (first_part_converted.valid() && !wait_for_baton(first_part_converted, *closing))
            return;
        // After a first part, the writer already sees the text: a newer request makes the whole
        // page not worth finishing.
        const auto superseded = [&] { return asked->first_part && asked->sequence < newest->load(); };
        std::unique_ptr<QTextDocument> page;
        QString failure;
        QString rewrite_error;
        try {
            page = build_page(*asked, &rewrite_error, superseded);
            if (!page)
                return;
        } catch (const std::exception &e) {
            failure = describe(e);
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        if (first_part_sent.valid() && !wait_for_baton(first_part_sent, *closing))
            return;
        if (page && superseded())
            return;
        send(asked->sequence, std::move(page), failure, rewrite_error);
    });
}

void PageBuilder::dispose(std::unique_ptr<QTextDocument> page)
{
    if (!thread_.isRunning())
        return;
    if (page) {
        page->setParent(nullptr);
        page->moveToThread(page_comes_before_whole(page.get()) ? &first_part_thread_ : &thread_);
        // A deferred delete, not a queued call: it still runs when the thread is ending. It runs
        // on the builder's thread, after what this thread did to the page.
        cross_thread::handed_over(page.get());
        page.release()->deleteLater();
    }
    QObject *worker = worker_;
    cross_thread::post(worker, [worker, newest = newest_] {
        // A long page leaves many megabytes of freed blocks in the heap; the allocator keeps them
        // for reuse unless asked, so the window's footprint would stay at two pages. Given back
        // only once the writer pauses for a while: while pages keep coming, the next one reuses
        // them, and memory given back costs the next page a fault for each of its pages (about a
        // fifth of a long page's build).
        const quint64 asked = newest->load();
        QTimer::singleShot(memory_given_back_after, worker, [newest, asked] {
            if (newest->load() == asked)
                malloc_trim(0);
        });
    });
}
