/*
 * Carries each edit from the editor to the preview. A change restarts a timer, its expiry compares
 * the editor's text with markdown_content, and a text that differs is stored and handed to the
 * preview's refresh 50 ms later. The answer comes back as a signal, page_shown or page_failed, so
 * connect_preview_refresh has to run before the first request. is_updating_preview spans the time
 * from the stored text to its answer, and _preview_request_due the 50 ms within it before the
 * request goes out. Scroll coupling is off meanwhile and resumes once the page has settled.
 */
#include "app/penwick.h"
#include "documents/document_recovery.h"
#include "editor/writing_instruments.h"

#include "core/console.h"
#include "core/describe.h"
#include "editor/drag_drop_text_edit.h"
#include "preview/image_paths.h"
#include "preview/preview_browser.h"
#include "preview/preview_limits.h"
#include "preview/preview_part.h"
#include "preview/preview_refresh.h"
#include "preview/scroll_sync.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScrollBar>
#include <QStatusBar>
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
    // Under _suppress_modify_flag a change is not noted as an edit, yet the preview still follows
    // it.
    if (recovery && !_suppress_modify_flag)
        recovery->note_edit();
    schedule_preview_update();
}

void Penwick::schedule_preview_update(int delay_ms)
{
    // The delay counts from the last change: each call replaces the waiting timer, so a burst of
    // typing ends in one update.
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
        // This may be running from the timer's own timeout signal, so its deletion is left to the
        // event loop.
        _pending_preview_job->deleteLater();
        _pending_preview_job = nullptr;
    }
    const QString text = editor->toPlainText();
    // A letter typed and deleted again before the timer expires ends here: no page is built and
    // is_modified stays as it was.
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
        if (is_updating_preview || preview->refresh().keeping_scroll())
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
        // Set before the deferral, so that bring_preview_up_to_date, which checks it right after
        // _do_preview_update, has something to wait for.
        is_updating_preview = true;
        // A page for an earlier text may still arrive during the 50 ms; this keeps it from ending
        // the wait for the new one.
        _preview_request_due = true;
        QTimer::singleShot(50, this, &Penwick::_proceed_with_preview_update);
    } catch (const std::exception &e) {
        report_preview_error(status_bar, describe(e));
        is_updating_preview = false;
        _preview_request_due = false;
    }
}

void Penwick::_proceed_with_preview_update()
{
    _preview_request_due = false;
    const PreviewLimits &limits = env().preview_limits;
    std::optional<PageRequest::Part> part;
    std::optional<PageRequest::Part> first_part;
    if (markdown_content.size() > limits.characters) {
        // preview_partial remembers the last state, so the message appears when the text crosses
        // the limit and not at each refresh.
        if (!preview_partial) {
            preview_partial = true;
            const QString message = preview_part_message(markdown_content.size(), limits);
            console::log(QStringLiteral("preview"), message);
            status_bar->showMessage(message);
        }
        part = PageRequest::Part{preview_part_from(), limits.part_characters};
    } else if (preview_partial) {
        preview_partial = false;
        const QString message = QStringLiteral("プレビューは文書全体を表示しています");
        console::log(QStringLiteral("preview"), message);
        status_bar->showMessage(message);
    }
    // Between the two limits the whole page is still built, with the part around the view going
    // out ahead of it.
    if (!part && markdown_content.size() > limits.part_first_from)
        first_part = PageRequest::Part{preview_part_from(), limits.part_characters};
    try {
        preview->refresh().request(markdown_content, image_base_dir(), markdown_parser, part, first_part);
    } catch (const std::exception &e) {
        report_preview_error(status_bar, describe(e));
        // A request that threw gets no answer by signal; left set, the flag would keep
        // bring_preview_up_to_date waiting.
        is_updating_preview = false;
    }
}

void Penwick::connect_preview_refresh()
{
    PreviewRefresh &refresh = preview->refresh();
    connect(&refresh, &PreviewRefresh::page_shown, this, [this](quint64, bool newest) {
        emit preview_content_replaced();
        if (newest && !_preview_request_due) {
            is_updating_preview = false;
            // The view may have left the part while it was being built.
            follow_with_preview_part();
        }
    });
    // A page of another part stands where the editor is, and the coupling starts from there.
    refresh.set_part_placement([this] {
        const QScrollBar *bar = editor->verticalScrollBar();
        last_scroll_position = preview_fraction_for(scroll_fraction({bar->minimum(), bar->maximum(), bar->value()}),
                                                    preview_scroll_span());
        const QScrollBar *preview_bar = preview->verticalScrollBar();
        // last_scroll_position keeps the unscaled fraction; only the returned place is scaled.
        // With a range of 0 to 1000 and notes starting at 800, a fraction of 0.5 gives 0.4.
        return last_scroll_position
            * part_share_above_notes(preview->document(), preview_bar->minimum(), preview_bar->maximum());
    });
    connect(&refresh, &PreviewRefresh::page_failed, this, [this](quint64, const QString &error) {
        report_preview_error(status_bar, error);
        if (_preview_request_due)
            return;
        is_updating_preview = false;
        resume_coupling_after_page();
    });
    connect(&refresh, &PreviewRefresh::scroll_settled, this, [this] { resume_coupling_after_page(); });
}

// With part_characters at 40,000 and the view at 100,000, a new part is asked for from 90,000;
// with the view at 4,000, from 0.
qsizetype Penwick::preview_part_from() const
{
    const qsizetype top = editor_top_offset();
    // Edits in the shown part keep it where it is, so its scroll place survives the refresh.
    if (const std::optional<TextPart> shown = preview->refresh().shown_part(); shown && part_holds_view(*shown, top))
        return shown->begin;
    // Somewhat more of what follows the view than of what precedes it: writers read on.
    return std::max<qsizetype>(0, top - env().preview_limits.part_characters / 4);
}

// Other events, timers included, run inside the wait, so a caller can't count on the window's
// state being unchanged afterwards.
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

void Penwick::resume_coupling_after_page()
{
    // The page's answer and the end of its scroll keeping are separate events, so each caller
    // tests both and the last one to come switches the coupling on.
    if (_coupling_waits_for_page && !is_updating_preview && !preview->refresh().keeping_scroll()) {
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
    // A document without a file has no folder of its own, so its relative images are looked up
    // from app_dir.
    return QDir(app_dir).absolutePath();
}

QString Penwick::_process_image_paths_in_html(const QString &html_content) const
{
    try {
        return absolutize_image_sources(html_content, image_base_dir());
    } catch (const std::exception &e) {
        console::log(QStringLiteral("preview"),
                     QStringLiteral("Image path rewrite failed: %1").arg(describe(e)));
        // A failed rewrite costs only the image paths: the HTML goes on unchanged.
        return html_content;
    }
}
