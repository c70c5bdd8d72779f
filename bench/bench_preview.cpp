// Times each stage of one preview refresh, and the work done on every keystroke, on generated
// documents of 10 KB, 100 KB and 1 MB. Prints medians in milliseconds.
#include "app/penwick.h"
#include "window_env.h"
#include "doc_generator.h"
#include "editor/drag_drop_text_edit.h"
#include "preview/image_paths.h"
#include "preview/preview_browser.h"
#include "preview/preview_page.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextCursor>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median_ms(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void row(const char *stage, double ms)
{
    std::printf("  %-34s %10.3f ms\n", stage, ms);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Penwick window(false, bench_env(dir.path()));
    window.resize(1200, 800);
    window.show();
    QCoreApplication::processEvents();

    struct Size { const char *name; qsizetype bytes; int runs; };
    for (const Size &size : {Size{"10 KB", 10 * 1024, 15}, Size{"100 KB", 100 * 1024, 9}, Size{"1 MB", 1024 * 1024, 5}}) {
        const QString markdown = generate_markdown_document(size.bytes);
        std::printf("%s document (%lld bytes UTF-8, %lld characters), median of %d runs:\n", size.name,
                    static_cast<long long>(markdown.toUtf8().size()), static_cast<long long>(markdown.size()),
                    size.runs);

        QString encoded, fragment, page, rewritten;
        row("image-target encoding", median_ms(size.runs, [&] { encoded = window._preprocess_image_paths_in_markdown(markdown); }));
        row("conversion (cmark-gfm)", median_ms(size.runs, [&] { fragment = window.markdown_parser.to_html(encoded); }));
        row("page building", median_ms(size.runs, [&] { page = build_preview_page(fragment); }));
        row("src rewriting", median_ms(size.runs, [&] { rewritten = window._process_image_paths_in_html(page); }));
        double set_html = 0, layout = 0;
        {
            std::vector<double> s, l;
            for (int i = 0; i < size.runs; ++i) {
                QElapsedTimer t;
                t.start();
                window.preview->setHtml(rewritten);
                s.push_back(double(t.nsecsElapsed()) / 1e6);
                t.restart();
                // Lays the whole document out (the widget would otherwise do it lazily in chunks).
                window.preview->document()->documentLayout()->documentSize();
                window.preview->document()->size();
                l.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            std::sort(s.begin(), s.end());
            std::sort(l.begin(), l.end());
            set_html = s[s.size() / 2];
            layout = l[l.size() / 2];
        }
        row("setHtml", set_html);
        row("layout to the end", layout);

        // The keystroke path: what runs synchronously on one text change (the editor's own
        // insertion, the position text, rescheduling the debounce timer).
        window.editor->setPlainText(markdown);
        window.markdown_content = markdown;
        QTextCursor cursor = window.editor->textCursor();
        cursor.setPosition(int(markdown.size() / 2));
        window.editor->setTextCursor(cursor);
        row("keystroke (insert + handlers)", median_ms(size.runs * 4, [&] { window.editor->insertPlainText(QStringLiteral("x")); }));
        row("  of which position text", median_ms(size.runs * 4, [&] { window.update_status_position(); }));
        row("text take-over compare (per refresh)", median_ms(size.runs, [&] {
                volatile bool same = window.editor->toPlainText() == window.markdown_content;
                (void)same;
            }));
        std::printf("\n");
        QCoreApplication::processEvents();
    }
    return 0;
}
