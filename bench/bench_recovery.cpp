// What keeping unsaved text for recovery costs the window: the UI thread's share of one snapshot
// (taking the text and handing it to the writer thread) and of one keystroke's scheduling, on
// generated documents of 1 MB and 10 MB; and how long the writer thread then takes to put the
// snapshot on disk.
//
// Usage: bench_recovery [KB...]   (default 1024 10240)
#include "app/penwick.h"
#include "doc_generator.h"
#include "documents/document_recovery.h"
#include "editor/drag_drop_text_edit.h"
#include "window_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void run(qsizetype kb)
{
    QTemporaryDir dir;
    Penwick window(false, bench_env(dir.path()));
    const QString text = generate_markdown_document(kb * 1024);
    window.editor->setPlainText(text);
    window.is_modified = true;
    DocumentRecovery *recovery = window.recovery;
    if (!recovery) {
        std::printf("%6lld KB: recovery folder unusable\n", static_cast<long long>(kb));
        return;
    }
    int written = 0;
    QObject::connect(recovery, &DocumentRecovery::written, [&written] { ++written; });
    std::vector<double> snapshot_ms, edit_us, write_ms;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer clock;
        clock.start();
        recovery->snapshot_now();
        snapshot_ms.push_back(clock.nsecsElapsed() / 1e6);
        QElapsedTimer writing;
        writing.start();
        while (written <= i && writing.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        write_ms.push_back(writing.nsecsElapsed() / 1e6);
    }
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer clock;
        clock.start();
        recovery->note_edit();
        edit_us.push_back(clock.nsecsElapsed() / 1e3);
    }
    std::printf("%6lld KB: snapshot on the UI thread median %.3f ms (max %.3f ms); keystroke scheduling median "
                "%.2f us; written by the worker in median %.0f ms\n",
                static_cast<long long>(kb), median(snapshot_ms),
                *std::max_element(snapshot_ms.begin(), snapshot_ms.end()), median(edit_us), median(write_ms));
    recovery->discard();
    recovery->flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    for (qsizetype kb : sizes_from_arguments(argc, argv, {1024, 10240}))
        run(kb);
    return 0;
}
