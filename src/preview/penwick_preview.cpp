#include "app/penwick.h"
#include "documents/document_recovery.h"
#include "editor/writing_instruments.h"

#include "core/console.h"
#include "core/describe.h"
#include "editor/drag_drop_text_edit.h"
#include "preview/image_paths.h"
#include "preview/nesting_cap.h"
#include "preview/page_builder.h"
#include "preview/preview_browser.h"
#include "preview/preview_page.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>

namespace {

void report_preview_error(QStatusBar *status_bar, const QString &error)
{
    const QString message = QStringLiteral("Preview Error: %1").arg(error);
    status_bar->showMessage(message);
    console::line(message);
}

} // namespace

void Penwick::on_text_change()
{
    if (recovery && !_suppress_modify_flag)
        recovery->note_edit();
    schedule_preview_update();
}

void Penwick::schedule_preview_update(int delay_ms)
{
    if (_pending_preview_job) {
        _pending_preview_job->stop();
        _pending_preview_job->deleteLater();
    }
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &Penwick::_do_preview_update);
    _pending_preview_job = timer;
    timer->start(delay_ms);
}

void Penwick::_do_preview_update()
{
    if (_pending_preview_job) {
        _pending_preview_job->deleteLater();
        _pending_preview_job = nullptr;
    }
    const QString text = editor->toPlainText();
    if (text == markdown_content)
        return;
    markdown_content = text;
    if (!_suppress_modify_flag) {
        is_modified = true;
        update_window_title(current_file.value_or(QString()));
    }
    scroll_sync_enabled = false;
    update_preview();
    QTimer::singleShot(500, this, [this] {
        // The page is built off this thread and may not be shown yet; its swap must not drag the
        // editor along any more than a swap inside the 500 ms would.
        if (is_updating_preview || _scroll_keep_pending)
            _coupling_waits_for_page = true;
        else
            scroll_sync_enabled = true;
    });
}

void Penwick::update_preview()
{
    if (instruments)
        instruments->analyse(markdown_content);
    try {
        is_updating_preview = true;
        QTimer::singleShot(50, this, &Penwick::_proceed_with_preview_update);
    } catch (const std::exception &e) {
        report_preview_error(status_bar, describe(e));
        is_updating_preview = false;
    }
}

void Penwick::_proceed_with_preview_update()
{
    if (!preview_in_background) {
        // The former single-thread refresh, exactly as it was (a long page loses its scroll
        // value here); kept so the two can be compared in one run.
        try {
            const QString encoded = _preprocess_image_paths_in_markdown(markdown_content);
            const QString fragment = cap_html_nesting(markdown_parser.to_html(encoded));
            const QString page = _process_image_paths_in_html(build_preview_page(fragment));
            const int value = preview->verticalScrollBar()->value();
            preview->setHtml(page);
            apply_scroll_value(value);
            QTimer::singleShot(10, this, [this, value] { apply_scroll_value(value); });
            QTimer::singleShot(50, this, [this, value] { apply_scroll_value(value); });
            emit preview_content_replaced();
        } catch (const std::exception &e) {
            report_preview_error(status_bar, describe(e));
        }
        is_updating_preview = false;
        return;
    }
    try {
        PageBuilder &builder = preview->page_builder();
        connect(&builder, &PageBuilder::page_ready, this, &Penwick::_show_preview_page, Qt::UniqueConnection);
        connect(&builder, &PageBuilder::page_failed, this, &Penwick::_preview_page_failed, Qt::UniqueConnection);
        const QTextDocument *shown = preview->document();
        PageRequest request;
        request.sequence = ++_preview_requested;
        request.markdown = markdown_content;
        request.image_base_dir = image_base_dir();
        request.width = preview->viewport()->width();
        request.font = shown->defaultFont();
        request.text_option = shown->defaultTextOption();
        request.document_margin = shown->documentMargin();
        request.converter = markdown_parser;
        request.images = preview->image_cache();
        builder.request(std::move(request));
    } catch (const std::exception &e) {
        report_preview_error(status_bar, describe(e));
        is_updating_preview = false;
    }
}

void Penwick::_show_preview_page(quint64 sequence, QTextDocument *page)
{
    // A page built for older text than the one shown arrived late.
    if (sequence <= _preview_shown) {
        preview->page_builder().dispose(page);
        return;
    }
    _preview_shown = sequence;
    try {
        const int value = preview->verticalScrollBar()->value();
        // The preview was zoomed while the page was being built.
        const QFont font = preview->document()->defaultFont();
        if (page->defaultFont() != font)
            page->setDefaultFont(font);
        preview->adopt_page(page);
        keep_preview_scroll_value(value);
        emit preview_content_replaced();
    } catch (const std::exception &e) {
        report_preview_error(status_bar, describe(e));
    }
    if (sequence == _preview_requested)
        is_updating_preview = false;
}

void Penwick::_preview_page_failed(quint64 sequence, const QString &error)
{
    if (sequence != _preview_requested)
        return;
    report_preview_error(status_bar, error);
    is_updating_preview = false;
    resume_coupling_after_page();
}

void Penwick::bring_preview_up_to_date()
{
    if (_pending_preview_job) {
        _pending_preview_job->stop();
        _do_preview_update();
    }
    // The newest request is always answered, with a page or a failure; the 50 ms deferral and the
    // answer are both events, so this wakes for them. Input waits until the page is there.
    while (is_updating_preview)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
}

void Penwick::keep_preview_scroll_value(int value)
{
    QScrollBar *bar = preview->verticalScrollBar();
    if (value > bar->maximum()) {
        // The page has not been laid out as far as the old position (it was laid out again on
        // adoption, lazily): finish it now, or the value would be cut to the part laid out so far.
        QAbstractTextDocumentLayout *layout = preview->document()->documentLayout();
        emit layout->documentSizeChanged(layout->documentSize());
    }
    apply_scroll_value(value);
    const quint64 generation = ++_scroll_keep_generation;
    _scroll_keep_pending = true;
    QTimer::singleShot(10, this, [this, value, generation] {
        if (generation == _scroll_keep_generation)
            apply_scroll_value(value);
    });
    QTimer::singleShot(50, this, [this, value, generation] {
        if (generation != _scroll_keep_generation)
            return;
        apply_scroll_value(value);
        _scroll_keep_pending = false;
        resume_coupling_after_page();
    });
}

void Penwick::drop_pending_scroll_keep()
{
    if (!_scroll_keep_pending)
        return;
    ++_scroll_keep_generation;
    _scroll_keep_pending = false;
    resume_coupling_after_page();
}

void Penwick::apply_scroll_value(int value)
{
    // QScrollBar clamps to its range, so a shorter document ends up at its end.
    preview->verticalScrollBar()->setValue(value);
}

void Penwick::resume_coupling_after_page()
{
    if (_coupling_waits_for_page && !is_updating_preview && !_scroll_keep_pending) {
        _coupling_waits_for_page = false;
        scroll_sync_enabled = true;
    }
}

QString Penwick::_preprocess_image_paths_in_markdown(const QString &markdown_content) const
{
    return encode_image_targets(markdown_content);
}

QString Penwick::image_base_dir() const
{
    if (current_file && !current_file->isEmpty())
        return QFileInfo(*current_file).absolutePath();
    return QDir(app_dir).absolutePath();
}

QString Penwick::_process_image_paths_in_html(const QString &html_content) const
{
    try {
        return absolutize_image_sources(html_content, image_base_dir());
    } catch (const std::exception &e) {
        console::log(QStringLiteral("preview"),
                     QStringLiteral("Image path rewrite failed: %1").arg(describe(e)));
        return html_content;
    }
}
