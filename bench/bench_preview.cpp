// What an edit refresh of the preview costs the window, on generated documents of 10 KB, 100 KB,
// 1 MB and 10 MB. Each size runs in a fresh child process so the memory figures do not mix.
//
// Per refresh: one character is typed half-way down the document and the window's own timers run
// (220 ms debounce, 50 ms deferral). A 1 ms precise timer records the event-loop gaps from the
// keystroke until 1.5 s after the new page is complete (laid out to its end); the longest gap, less
// the 1 ms period, or the keystroke's own call when that is longer, is the stall. "shown" is the
// time from the 50 ms timer to the new page shown; "first" to the first page with the edit (a
// part shown while the whole page is built, or the whole page). "open first" and "open shown" are
// the same for the first page after opening.
// Last, the window is narrowed by 200 px, then the preview zoomed one step: "resize stall" and
// "zoom stall" are the longer of the call itself (the panes take the change within it) and the
// longest gap until the page for the new width or font is complete. "idle MB" is the process once
// the builder has given back the heap memory the replaced pages left ("settled" is read 1.5 s
// after a page, before that).
//
// Usage: bench_preview [KB[:refreshes]...]    (default 10:20 100:20 1024:20 2048:5 4096:5 10240:5)
//        bench_preview --one <KB> new <refreshes>   (one child run; the form older builds took too,
//                                                     so their figures can be set beside these)
//        bench_preview --stages <KB>   (the builder's stages for one page, timed on one thread)
#include "app/penwick.h"
#include "doc_generator.h"
#include "event_loop_gaps.h"
#include "process_status.h"
#include "editor/drag_drop_text_edit.h"
#include "preview/page_layout.h"
#include "preview/preview_image_cache.h"
#include "preview/preview_page.h"
#include "preview/preview_browser.h"
#include "preview/preview_refresh.h"
#include "window_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

bool page_complete(const Penwick &w)
{
    const std::optional<PageLayoutState> state = page_layout_state(w.preview->document());
    return !state || state->complete;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Where the builder's time goes for one page, on this thread: conversion and rewriting, the HTML
// import, the layout.
int run_stages(int kb)
{
    QTemporaryDir dir;
    Penwick window(false, bench_env(dir.path()));
    window.resize(1200, 800);
    window.show();
    QCoreApplication::processEvents();
    const QString markdown = generate_markdown_document(qsizetype(kb) * 1024);
    QElapsedTimer t;
    t.start();
    const QString html = window._process_image_paths_in_html(
        build_preview_page(window.markdown_parser.to_html(window._preprocess_image_paths_in_markdown(markdown))));
    const double convert_ms = double(t.nsecsElapsed()) / 1e6;
    QTextDocument page;
    prepare_page_layout(&page);
    page.setDefaultFont(window.preview->document()->defaultFont());
    page.setDocumentMargin(0);
    const std::shared_ptr<PreviewImageCache> images = window.preview->image_cache();
    page.setResourceProvider([images](const QUrl &name) -> QVariant {
        return name.isLocalFile() ? images->image_for(name.toLocalFile()) : QVariant();
    });
    t.restart();
    page.setHtml(html);
    const double import_ms = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    lay_out_page(&page, window.preview->viewport()->width());
    page.documentLayout()->documentSize();
    const double layout_ms = double(t.nsecsElapsed()) / 1e6;
    std::printf("%d KB page: conversion and rewriting %.1f ms, HTML import %.1f ms, layout %.1f ms (height %.0f px)\n",
                kb, convert_ms, import_ms, layout_ms, page.size().height());
    return 0;
}

int run_one(int kb, int refreshes)
{
    QTemporaryDir dir;
    Penwick window(false, bench_env(dir.path()));
    window.resize(1200, 800);
    window.show();
    QCoreApplication::processEvents();

    const QString markdown = generate_markdown_document(qsizetype(kb) * 1024);

    // Opening: the editor takes the text, then the preview is built as on a load.
    QElapsedTimer clock;
    clock.start();
    window._suppress_modify_flag = true;
    window.editor->setPlainText(markdown);
    const double editor_fill_ms = double(clock.nsecsElapsed()) / 1e6;
    window.markdown_content = markdown;
    window._suppress_modify_flag = false;
    bool opened = false;
    qint64 open_first_at = -1, open_shown_at = -1;
    QMetaObject::Connection c = QObject::connect(&window, &Penwick::preview_content_replaced, [&] {
        opened = true;
        open_shown_at = clock.nsecsElapsed();
        if (open_first_at < 0)
            open_first_at = open_shown_at;
    });
    clock.restart();
    window.update_preview();
    qint64 complete_at = -1;
    const double open_stall = longest_gap_until([&] {
        if (complete_at < 0 && opened && !window.is_updating_preview && !window._pending_preview_job
            && page_complete(window))
            complete_at = clock.elapsed();
        return complete_at >= 0 && clock.elapsed() > complete_at + 1500;
    });
    QObject::disconnect(c);

    QScrollBar *bar = window.preview->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QTextCursor cursor = window.editor->cursorForPosition(window.editor->viewport()->rect().center());
    window.editor->setTextCursor(cursor);

    std::vector<double> stalls, shown_ms, first_ms;
    int scroll_kept = 0;
    qint64 settled_first_kb = 0;
    qint64 rss_peak_kb = 0;
    reset_peak_rss();
    for (int i = 0; i < refreshes; ++i) {
        const int value_before = bar->value();
        bool replaced = false;
        qint64 scheduled_at = -1, replaced_at = -1, first_replaced_at = -1;
        complete_at = -1;
        c = QObject::connect(&window, &Penwick::preview_content_replaced, [&] {
            replaced = true;
            replaced_at = clock.nsecsElapsed();
            if (first_replaced_at < 0)
                first_replaced_at = replaced_at;
        });
        clock.restart();
        window.editor->insertPlainText(QStringLiteral("x"));
        // The keystroke's own work (the edit, the editor's handlers) is part of the stall.
        const double keystroke_ms = double(clock.nsecsElapsed()) / 1e6;
        const double gaps = longest_gap_until(
            [&] {
                if (complete_at < 0 && replaced && !window.is_updating_preview && page_complete(window))
                    complete_at = clock.elapsed();
                return complete_at >= 0 && clock.elapsed() > complete_at + 1500;
            },
            [&] {
                if (scheduled_at < 0 && window.is_updating_preview)
                    scheduled_at = clock.nsecsElapsed();
            });
        QObject::disconnect(c);
        stalls.push_back(std::max(keystroke_ms, gaps));
        // The tick notices the scheduling within its 1 ms period (or after a stall, late).
        if (scheduled_at >= 0 && replaced_at >= 0) {
            shown_ms.push_back(double(replaced_at - scheduled_at) / 1e6 - 50.0);
            first_ms.push_back(double(first_replaced_at - scheduled_at) / 1e6 - 50.0);
        }
        if (bar->value() == value_before)
            ++scroll_kept;
        rss_peak_kb = std::max(rss_peak_kb, status_kb("VmHWM"));
        if (i == 0)
            settled_first_kb = status_kb("VmRSS");
    }
    const qint64 settled_last_kb = status_kb("VmRSS");

    // Resizing (the pane narrows) and zooming: the page must follow the new width, then font.
    const auto stall_until_rebuilt = [&] {
        complete_at = -1;
        return longest_gap_until([&] {
            const bool done = clock.elapsed() > 200 && !window.preview->refresh().rebuilding()
                && !window.is_updating_preview && page_complete(window);
            if (complete_at < 0 && done)
                complete_at = clock.elapsed();
            return complete_at >= 0 && clock.elapsed() > complete_at + 1500;
        });
    };
    // Both panes take the new size or font within the call: the call itself is the first stall.
    clock.restart();
    window.resize(1000, 800);
    double call_ms = double(clock.nsecsElapsed()) / 1e6;
    const double resize_stall = std::max(call_ms, stall_until_rebuilt());
    clock.restart();
    window.zoom_in();
    call_ms = double(clock.nsecsElapsed()) / 1e6;
    const double zoom_stall = std::max(call_ms, stall_until_rebuilt());

    // Idle: once the builder has given back what the replaced pages left in the heap.
    clock.restart();
    longest_gap_until([&] { return clock.elapsed() > PageBuilder::memory_given_back_after.count() + 2000; });
    const qint64 idle_kb = status_kb("VmRSS");

    std::printf("%d\t%s\t%d\t%.1f\t%.1f\t%.1f\t%.3f\t%d\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.3f\t%.3f\t%.3f\t%.1f\n", kb, "new",
                refreshes, median(stalls), *std::max_element(stalls.begin(), stalls.end()), open_stall,
                median(shown_ms) / 1000.0, scroll_kept, double(rss_peak_kb) / 1024.0,
                double(settled_first_kb) / 1024.0, double(settled_last_kb) / 1024.0, editor_fill_ms,
                resize_stall, zoom_stall, median(first_ms) / 1000.0, double(open_first_at) / 1e9,
                double(open_shown_at) / 1e9, double(idle_kb) / 1024.0);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("--stages"))
        return run_stages(args.at(2).toInt());
    if (args.size() >= 5 && args.at(1) == QLatin1String("--one"))
        return run_one(args.at(2).toInt(), args.at(4).toInt());

    // Each argument is a size in KB, optionally with ":refreshes".
    QList<std::pair<int, int>> sizes;
    for (int i = 1; i < args.size(); ++i) {
        const QStringList parts = args.at(i).split(QLatin1Char(':'));
        const int kb = parts.at(0).toInt();
        sizes.append({kb, parts.size() > 1 ? parts.at(1).toInt() : (kb >= 10240 ? 5 : 20)});
    }
    if (sizes.isEmpty())
        sizes = {{10, 20}, {100, 20}, {1024, 20}, {2048, 5}, {4096, 5}, {10240, 5}};

    std::printf("Page layout made off the UI thread kept on adoption: %s\n",
                page_layout_is_kept() ? "yes" : "no (public API path)");
    std::printf("Per edit refresh (medians over the refreshes; stall = longest 1 ms-timer gap from the keystroke\n"
                "until 1.5 s after the page is complete; shown = from the 50 ms timer to the page shown,\n"
                "first = to the first page with the edit; open = the first page after opening).\n\n");
    std::printf("%-8s %-4s %4s %12s %12s %12s %9s %8s %10s %12s %12s %10s %13s %11s %8s %12s %12s %8s\n", "size", "path",
                "n", "stall med", "stall max", "open stall", "shown s", "scroll", "peak MB", "settled 1st", "settled end",
                "editor ms", "resize stall", "zoom stall", "first s", "open first s", "open shown s", "idle MB");
    for (const auto &[kb, refreshes] : sizes) {
        {
            const char *path = "new";
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--one"), QString::number(kb), QString::fromLatin1(path), QString::number(refreshes)});
            // A run that hangs (as Qt's unpaged layout of a tall editor text once did) is reported,
            // not waited for.
            constexpr int limit_minutes = 10;
            if (!child.waitForFinished(limit_minutes * 60 * 1000)) {
                child.kill();
                child.waitForFinished();
                std::printf("%-8d %-4s (did not finish in %d minutes)\n", kb, path, limit_minutes);
                std::fflush(stdout);
                continue;
            }
            const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split('\t');
            if (fields.size() < 14) {
                std::printf("%-8d %-4s (run failed)\n", kb, path);
                continue;
            }
            const QString size = kb >= 1024 ? QStringLiteral("%1 MB").arg(kb / 1024) : QStringLiteral("%1 KB").arg(kb);
            // Older builds' runs print only the first fourteen figures.
            const auto extra = [&](int i) { return i < fields.size() ? fields[i].constData() : "-"; };
            std::printf("%-8s %-4s %4s %9s ms %9s ms %9s ms %9s %5s/%-2s %10s %12s %12s %10s %10s ms %8s ms %8s %12s %12s %8s\n",
                        qPrintable(size), path, fields[2].constData(), fields[3].constData(), fields[4].constData(),
                        fields[5].constData(), fields[6].constData(), fields[7].constData(), fields[2].constData(),
                        fields[8].constData(), fields[9].constData(), fields[10].constData(), fields[11].constData(),
                        fields[12].constData(), fields[13].constData(), extra(14), extra(15), extra(16), extra(17));
            std::fflush(stdout);
        }
    }
    return 0;
}
