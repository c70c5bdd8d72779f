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
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <exception>
#include <malloc.h>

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
                                             const std::function<bool()> &superseded)
{
    const auto give_up = [&] { return superseded && superseded(); };
    std::optional<TextPart> part;
    QString fragment;
    if (asked) {
        part = preview_part(request.markdown, asked->from, asked->characters);
        const QString encoded = encode_image_targets(request.markdown.mid(part->begin, part->end - part->begin));
        fragment = cap_html_nesting(request.converter.to_html(encoded));
        if (notices == PartNotices::shown)
            fragment = preview_part_header(*part) + fragment + preview_part_footer(*part);
    } else {
        fragment = cap_html_nesting(request.converter.to_html(encode_image_targets(request.markdown)));
    }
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

std::unique_ptr<QTextDocument> build_first_part_page(const PageRequest &request, QString *rewrite_error)
{
    return build_page_of(request, request.first_part, PartNotices::left_out, rewrite_error, {});
}

PageBuilder::PageBuilder(Delivery deliver, Failure fail, QObject *parent)
    : QObject(parent), deliver_(std::move(deliver)), fail_(std::move(fail)),
      newest_(std::make_shared<std::atomic<quint64>>(0)), pending_(std::make_shared<std::atomic<int>>(0))
{
    thread_.setObjectName(QStringLiteral("preview pages"));
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

PageBuilder::~PageBuilder()
{
    thread_.quit();
    thread_.wait();
    // Pages posted to this object and not yet delivered are deleted with their calls.
}

void PageBuilder::request(PageRequest request)
{
    newest_->store(request.sequence);
    QThread *home = thread();
    pending_->fetch_add(1);
    cross_thread::post(worker_, [this, home, newest = newest_, pending = pending_, request = std::move(request)] {
        struct Done
        {
            std::atomic<int> &pending;
            ~Done() { pending.fetch_sub(1); }
        } done{*pending};
        if (request.sequence < newest->load())
            return;
        const quint64 sequence = request.sequence;
        // On its way to the user-interface thread a page belongs to the call that delivers it:
        // should that never run (the receiver went away first), it is deleted with the call.
        const auto send = [&](std::unique_ptr<QTextDocument> page, const QString &failure,
                              const QString &rewrite_error) {
            if (page)
                page->moveToThread(home);
            // Reported from the receiving thread, like every other console line of the window.
            cross_thread::post(this, [this, sequence, page = std::move(page), failure, rewrite_error]() mutable {
                if (!rewrite_error.isEmpty())
                    console::log(QStringLiteral("preview"),
                                 QStringLiteral("Image path rewrite failed: %1").arg(rewrite_error));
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
        const auto build = [&](bool first_part) {
            std::unique_ptr<QTextDocument> page;
            QString failure;
            QString rewrite_error;
            try {
                if (first_part) {
                    page = build_first_part_page(request, &rewrite_error);
                } else {
                    // After a first part, the writer already sees the text: a newer request
                    // makes the whole page not worth finishing.
                    const auto superseded = [&] { return request.first_part && request.sequence < newest->load(); };
                    page = build_page(request, &rewrite_error, superseded);
                    if (!page)
                        return;
                }
            } catch (const std::exception &e) {
                failure = describe(e);
            } catch (...) {
                failure = QStringLiteral("unknown error");
            }
            // A first part that failed says nothing: the whole page answers the request.
            if (page || !first_part)
                send(std::move(page), failure, rewrite_error);
        };
        if (request.first_part) {
            build(true);
            if (request.sequence < newest->load())
                return;
        }
        build(false);
    });
}

void PageBuilder::dispose(std::unique_ptr<QTextDocument> page)
{
    if (!thread_.isRunning())
        return;
    if (page) {
        page->setParent(nullptr);
        page->moveToThread(&thread_);
        // A deferred delete, not a queued call: it still runs when the thread is ending. It runs
        // on the builder's thread, after what this thread did to the page.
        cross_thread::handed_over(page.get());
        page.release()->deleteLater();
    }
    QObject *worker = worker_;
    cross_thread::post(worker, [worker, newest = newest_] {
        // A long page leaves many megabytes of freed blocks in the heap; the allocator keeps them
        // for reuse unless asked, so the window's footprint would stay at two pages. Given back
        // only once the writer pauses: while pages keep coming, the next one reuses them.
        const quint64 asked = newest->load();
        QTimer::singleShot(1000, worker, [newest, asked] {
            if (newest->load() == asked)
                malloc_trim(0);
        });
    });
}
