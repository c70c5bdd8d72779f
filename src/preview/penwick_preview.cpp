#include "app/penwick.h"

#include "app/console.h"
#include "editor/drag_drop_text_edit.h"
#include "preview/image_paths.h"
#include "preview/nesting_cap.h"
#include "preview/preview_browser.h"
#include "preview/preview_page.h"

#include <QDir>
#include <QFileInfo>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>

void Penwick::on_text_change()
{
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
    QTimer::singleShot(500, this, [this] { scroll_sync_enabled = true; });
}

void Penwick::update_preview()
{
    try {
        is_updating_preview = true;
        QTimer::singleShot(50, this, &Penwick::_proceed_with_preview_update);
    } catch (const std::exception &e) {
        const QString message = QStringLiteral("Preview Error: %1").arg(QString::fromUtf8(e.what()));
        status_bar->showMessage(message);
        console::line(message);
        is_updating_preview = false;
    }
}

void Penwick::_proceed_with_preview_update()
{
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
        const QString message = QStringLiteral("Preview Error: %1").arg(QString::fromUtf8(e.what()));
        status_bar->showMessage(message);
        console::line(message);
    }
    is_updating_preview = false;
}

void Penwick::apply_scroll_value(int value)
{
    // QScrollBar clamps to its range, so a shorter document ends up at its end.
    preview->verticalScrollBar()->setValue(value);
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
                     QStringLiteral("Image path rewrite failed: %1").arg(QString::fromUtf8(e.what())));
        return html_content;
    }
}
