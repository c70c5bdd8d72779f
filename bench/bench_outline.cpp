// What the outline panel and the counts cost, on generated documents of 1 MB and 10 MB: the
// worker's time to find the headings and count the text, the UI thread's time to adopt the
// result, and the longest stall of the UI thread while typing with the panel open (a 1 ms precise
// timer records the event-loop gaps while ten characters are typed, each followed by the
// preview's debounce and the analysis it starts).
//
// Usage: bench_outline [KB...]   (default 1024 10240)
#include "doc_generator.h"
#include "editor/writing_instruments.h"

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMainWindow>
#include <QStatusBar>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

namespace {

void wait_until(const std::function<bool()> &done, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void run(qsizetype kb)
{
    const QString text = generate_markdown_document(kb * 1024);
    QElapsedTimer clock;
    clock.start();
    const QList<Heading> headings = extract_headings(text);
    const double outline_ms = clock.nsecsElapsed() / 1e6;
    clock.restart();
    const TextCounts counts = count_text(text);
    const double count_ms = clock.nsecsElapsed() / 1e6;

    // The panel and the counts on a plain window: the preview's own cost is bench_preview's.
    QMainWindow window;
    auto *editor = new QTextEdit(&window);
    window.setCentralWidget(editor);
    window.setStatusBar(new QStatusBar(&window));
    WritingInstruments instruments(&window, editor, window.statusBar(), {});
    window.resize(1200, 800);
    window.show();
    instruments.outline_dock()->show();
    int analysed = 0;
    QObject::connect(&instruments, &WritingInstruments::analysed, [&analysed] { ++analysed; });
    editor->setPlainText(text);
    clock.restart();
    instruments.analyse(editor->toPlainText());
    wait_until([&] { return analysed >= 1; }, 600000);
    const double first_ms = clock.nsecsElapsed() / 1e6;

    // Event-loop gaps while typing.
    QElapsedTimer gaps;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 adoption_longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = gaps.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(int(text.size() / 2));
    editor->setTextCursor(cursor);
    gaps.start();
    probe.start();
    for (int i = 0; i < 10; ++i) {
        const int before = analysed;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(editor, &press);
        // What the preview's debounce hands over: the editor's text, once per pause.
        instruments.analyse(editor->toPlainText());
        // From here on only the analysis and its adoption can hold the UI thread.
        longest = std::max(longest, gaps.nsecsElapsed() - last);
        last = gaps.nsecsElapsed();
        const qint64 typed_longest = longest;
        longest = 0;
        wait_until([&] { return analysed > before; }, 600000);
        adoption_longest = std::max(adoption_longest, longest);
        longest = std::max(longest, typed_longest);
    }
    probe.stop();
    std::printf("%6lld KB: headings %lld in %.1f ms, counts (%lld characters) in %.1f ms on the worker; "
                "first result shown after %.0f ms; longest UI stall while typing with the panel open %.1f ms "
                "(keystroke and text copy included), %.1f ms while the analysis runs and is adopted\n",
                static_cast<long long>(kb), static_cast<long long>(headings.size()), outline_ms,
                static_cast<long long>(counts.characters), count_ms, first_ms, (longest - 1000000) / 1e6,
                (adoption_longest - 1000000) / 1e6);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    for (qsizetype kb : sizes_from_arguments(argc, argv, {1024, 10240}))
        run(kb);
    return 0;
}
