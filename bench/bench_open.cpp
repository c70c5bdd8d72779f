// What opening a very large document costs the window: generated documents of many lines and of
// one single line, each opened through the window's own load in a fresh child process.
//
// Per case: the load call itself and the longest 1 ms timer gap during it (the window's thread
// may build a long text aside and go on meanwhile), then the longest 1 ms
// timer gap until the preview has settled (shown or paused) and 2 s more, the caret taken to the
// middle (the editor lays its text out down to there), one character typed in
// the middle with the gap until it settles again, the window narrowed with the view still in the
// middle (the longest gap until both panes have settled), the peak RSS, and how long closing and
// destroying the window takes (what Ctrl+Q waits for). A child that has not finished after the
// time limit is killed and reported as such.
//
// Usage: bench_open [lines:MB | line:MB ...]   (default lines:10 lines:100 line:2 line:20 line:50)
//        bench_open --one <lines|line> <MB>   (one child run)
#include "app/penwick.h"
#include "editor/editor_text_layout.h"
#include "doc_generator.h"
#include "event_loop_gaps.h"
#include "process_status.h"
#include "editor/drag_drop_text_edit.h"
#include "preview/page_layout.h"
#include "preview/preview_browser.h"
#include "preview/preview_refresh.h"
#include "window_env.h"

#include <QApplication>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int child_limit_s = 240;

// Many lines: the generated manuscript repeated; one line: words with no line break at all.
bool write_document(const QString &path, const QString &kind, qint64 megabytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 target = megabytes * 1024 * 1024;
    if (kind == QLatin1String("line")) {
        const QByteArray words = QByteArray("lorem ipsum dolor sit amet 日本語の文章 ").repeated(1024);
        for (qint64 written = 0; written < target; written += words.size())
            file.write(words);
    } else {
        const QByteArray piece = generate_markdown_document(1024 * 1024).toUtf8();
        for (qint64 written = 0; written < target; written += piece.size())
            file.write(piece);
    }
    return file.flush();
}

bool settled(const Penwick &w)
{
    if (w._pending_preview_job || w.is_updating_preview)
        return false;
    const std::optional<PageLayoutState> state = page_layout_state(w.preview->document());
    return !state || state->complete;
}

int run_one(const QString &kind, qint64 megabytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.md"));
    if (!write_document(path, kind, megabytes))
        return 1;
    auto window = std::make_unique<Penwick>(false, bench_env(dir.path()));
    window->resize(1200, 800);
    window->show();
    QCoreApplication::processEvents();
    const qint64 base_kb = status_kb("VmRSS");

    QElapsedTimer clock;
    bool loaded = false;
    double load_ms = -1;
    // Called from a timer of its own, so the gap timer ticks whenever the window's thread gets to
    // its events during the call: a load that builds the text aside is not one stall.
    QTimer::singleShot(0, [&] {
        clock.start();
        loaded = window->_load_file(path);
        load_ms = double(clock.nsecsElapsed()) / 1e6;
    });
    // One tick after the call: the gap since the last tick within it is the call's tail.
    bool returned = false;
    const double load_stall = longest_gap_until([&] {
        const bool was_returned = returned;
        returned = load_ms >= 0;
        return was_returned;
    });
    qint64 settled_at = -1;
    const double open_stall = longest_gap_until([&] {
        if (settled_at < 0 && settled(*window))
            settled_at = clock.elapsed();
        return settled_at >= 0 && clock.elapsed() > settled_at + 2000;
    });
    const double open_s = double(settled_at) / 1000.0;

    // Going to the middle lays the editor's text out down to there, on the UI thread.
    clock.restart();
    QTextCursor cursor(window->editor->document());
    cursor.setPosition(window->editor->document()->characterCount() / 2);
    window->editor->setTextCursor(cursor);
    window->editor->ensureCursorVisible();
    const double jump_ms = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    window->editor->insertPlainText(QStringLiteral("x"));
    const double keystroke_ms = double(clock.nsecsElapsed()) / 1e6;
    settled_at = -1;
    bool scheduled = false;
    const double edit_gaps = longest_gap_until(
        [&] {
            scheduled = scheduled || window->is_updating_preview;
            if (settled_at < 0 && clock.elapsed() > 300 && settled(*window))
                settled_at = clock.elapsed();
            return settled_at >= 0 && clock.elapsed() > settled_at + 1500;
        });
    const double edit_s = double(settled_at) / 1000.0;
    const double edit_stall = std::max(keystroke_ms, edit_gaps);

    // Narrowed with the view in the middle: the editor wraps its text anew down to there.
    clock.restart();
    window->resize(1000, 800);
    // The pane takes its new size within the call: the call itself is the first stall.
    const double resize_call_ms = double(clock.nsecsElapsed()) / 1e6;
    settled_at = -1;
    // The editor's whole text wrapped anew for the width, laid out a step at a time.
    qint64 rewrapped_at = -1;
    const double resize_gaps = longest_gap_until([&] {
        if (rewrapped_at < 0 && laid_out_percent(window->editor->document()).value_or(100) == 100)
            rewrapped_at = clock.elapsed();
        if (settled_at < 0 && clock.elapsed() > 200 && rewrapped_at >= 0 && settled(*window)
            && !window->preview->refresh().rebuilding())
            settled_at = clock.elapsed();
        return settled_at >= 0 && clock.elapsed() > settled_at + 1500;
    });
    const double resize_stall = std::max(resize_call_ms, resize_gaps);
    const qint64 peak_kb = status_kb("VmHWM");

    window->_suppress_modify_flag = true; // nothing to ask on close
    window->is_modified = false;
    clock.restart();
    window->close();
    window.reset();
    const double quit_ms = double(clock.nsecsElapsed()) / 1e6;

    std::printf("%s\t%lld\t%d\t%.0f\t%.1f\t%.1f\t%.0f\t%.0f\t%.1f\t%.0f\t%.0f\t%.0f\t%.0f\t%.2f\t%.0f\n", qPrintable(kind),
                static_cast<long long>(megabytes), loaded ? 1 : 0, load_ms, open_s, open_stall, jump_ms, edit_stall, edit_s,
                double(peak_kb) / 1024.0, double(base_kb) / 1024.0, quit_ms, resize_stall, double(rewrapped_at) / 1000.0,
                load_stall);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args.at(1) == QLatin1String("--one"))
        return run_one(args.at(2), args.at(3).toLongLong());

    QStringList cases = args.mid(1);
    if (cases.isEmpty())
        cases = {QStringLiteral("lines:10"), QStringLiteral("lines:100"), QStringLiteral("line:2"),
                 QStringLiteral("line:20"), QStringLiteral("line:50")};

    std::printf("Opening a large document (load = the load call on the UI thread; shown = until the preview has\n"
                "settled, shown or paused; stall = longest 1 ms-timer gap; quit = closing and destroying the window).\n\n");
    std::printf("%-6s %6s %7s %10s %9s %11s %9s %11s %9s %9s %9s %9s %13s %9s %11s\n", "kind", "MB", "loaded", "load ms", "shown s",
                "open stall", "jump ms", "edit stall", "edit s", "peak MB", "base MB", "quit ms", "resize stall", "laid out s",
                "load stall");
    for (const QString &c : cases) {
        const QStringList parts = c.split(QLatin1Char(':'));
        const QString kind = parts.value(0);
        const QString mb = parts.value(1);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one"), kind, mb});
        if (!child.waitForFinished(child_limit_s * 1000)) {
            child.kill();
            child.waitForFinished(-1);
            std::printf("%-6s %6s (did not finish in %d s)\n", qPrintable(kind), qPrintable(mb), child_limit_s);
            std::fflush(stdout);
            continue;
        }
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split('\t');
        if (f.size() < 12) {
            std::printf("%-6s %6s (run failed)\n", qPrintable(kind), qPrintable(mb));
            continue;
        }
        std::printf("%-6s %6s %7s %10s %9s %8s ms %9s %8s ms %9s %9s %9s %9s %10s ms %9s %8s ms\n", f[0].constData(),
                    f[1].constData(), f[2] == "1" ? "yes" : "no", f[3].constData(), f[4].constData(), f[5].constData(),
                    f[6].constData(), f[7].constData(), f[8].constData(), f[9].constData(), f[10].constData(),
                    f[11].constData(), f.size() > 12 ? f[12].constData() : "-", f.size() > 13 ? f[13].constData() : "-",
                    f.size() > 14 ? f[14].constData() : "-");
        std::fflush(stdout);
    }
    return 0;
}
