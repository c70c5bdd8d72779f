// What find and replace costs on generated documents (default 1 MB and 10 MB).
//
// - count: all matches of a common word, on this thread, median of 5 runs (plain, with Japanese
//   folding, as a whole-word regular expression, and a Japanese word);
// - typing: the find bar is opened in a window holding the document and a search term is typed,
//   one key every 80 ms; a 1 ms precise timer records the event-loop gaps from the first key until
//   the last count is shown; the longest gap, less the 1 ms period, is the stall;
// - replace all: 10,000 matches in the document replaced through the bar (one undo step), timed
//   from the call to the text changed and laid out.
//
// Usage: bench_find [KB...]
#include "app/penwick.h"
#include "doc_generator.h"
#include "editor/drag_drop_text_edit.h"
#include "editor/find_bar.h"
#include "editor/find_replace.h"
#include "event_loop_gaps.h"
#include "window_env.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void count_figures(const QString &text, const QString &size)
{
    struct Case
    {
        const char *label;
        QString term;
        FindOptions options;
    };
    FindOptions folding;
    folding.japanese_folding = true;
    FindOptions whole_word_regex;
    whole_word_regex.regular_expression = true;
    whole_word_regex.whole_word = true;
    const Case cases[] = {
        {"plain \"item\"", QStringLiteral("item"), {}},
        {"folding \"item\"", QStringLiteral("item"), folding},
        {"regex word \"ite[m]\"", QStringLiteral("ite[m]"), whole_word_regex},
        {"plain \"段落\"", QStringLiteral("段落"), {}},
        {"folding \"こめんと\"", QStringLiteral("こめんと"), folding},
    };
    for (const Case &c : cases) {
        std::vector<double> ms;
        size_t found = 0;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer clock;
            clock.start();
            const TextSearch search(c.term, c.options);
            const SearchSubject subject(text, c.options.japanese_folding);
            found = search.matches(subject).size();
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        std::printf("%-7s count %-22s %8zu matches %9.1f ms\n", qPrintable(size), c.label, found, median(ms));
    }
}

void type_key(QWidget *target, QChar c)
{
    const int key = c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A + (c.toLower().unicode() - u'a');
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(target, &release);
}

struct Window
{
    QTemporaryDir dir;
    Penwick window{false, bench_env(dir.path())};
    QLineEdit *field = nullptr;

    explicit Window(const QString &text)
    {
        window.resize(1200, 800);
        window.show();
        window._suppress_modify_flag = true;
        window.editor->setPlainText(text);
        window.markdown_content = text;
        window._suppress_modify_flag = false;
        // The editor lays a long text out bit by bit on this thread; measuring starts once it is done
        // (its size has stood still for a second) and the first refresh timer has run out.
        QElapsedTimer settle;
        settle.start();
        QSizeF size;
        qint64 still_since = 0;
        const double layout_stall = longest_gap_until([&] {
            const QSizeF now = window.editor->document()->documentLayout()->documentSize();
            if (now != size) {
                size = now;
                still_since = settle.elapsed();
            }
            return settle.elapsed() > still_since + 1000 || settle.elapsed() > 300000;
        });
        std::printf("        (the editor took %.1f s to lay the text out, longest stall %.0f ms)\n",
                    double(still_since) / 1000.0, layout_stall);
        field = window.find_bar->findChild<QLineEdit *>(QStringLiteral("find_field"));
    }
};

void typing_figures(const QString &text, const QString &size, const QString &term)
{
    Window w(text);
    w.window.find_bar->open_find();
    QElapsedTimer clock;
    clock.start();
    qsizetype typed = 0;
    qint64 last_key_at = 0;
    qint64 shown_at = -1;
    const double stall = longest_gap_until(
        [&] { return typed == term.size() && shown_at >= 0 && clock.elapsed() > shown_at + 300; },
        [&] {
            if (typed < term.size() && clock.elapsed() >= typed * 80) {
                type_key(w.field, term.at(typed++));
                last_key_at = clock.elapsed();
                shown_at = -1;
            } else if (typed == term.size() && shown_at < 0 && w.window.find_bar->counted()) {
                shown_at = clock.elapsed();
            }
        });
    std::printf("%-7s typing \"%s\" into the bar: longest UI stall %.1f ms; last count shown %lld ms after the "
                "last key; %d matches\n",
                qPrintable(size), qPrintable(term), stall, shown_at - last_key_at, w.window.find_bar->match_count());
}

// The document with " mark" after `count` lines spread evenly through it.
QString with_marks(const QString &text, int count)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    const qsizetype step = std::max<qsizetype>(1, lines.size() / count);
    int placed = 0;
    for (qsizetype i = 0; placed < count; i += step) {
        lines[i % lines.size()] += QStringLiteral(" mark");
        ++placed;
    }
    return lines.join(QLatin1Char('\n'));
}

void replace_figures(const QString &text, const QString &size)
{
    const QString marked = with_marks(text, 10000);
    Window w(marked);
    FindBar *bar = w.window.find_bar;
    bar->toggle_replace();
    w.field->setText(QStringLiteral("mark"));
    bar->findChild<QLineEdit *>(QStringLiteral("replace_field"))->setText(QStringLiteral("MARKED"));
    longest_gap_until([&] { return bar->counted(); });
    const int found = bar->match_count();
    QElapsedTimer clock;
    clock.start();
    const int replaced = bar->replace_all();
    const double call_ms = double(clock.nsecsElapsed()) / 1e6;
    const double after = longest_gap_until([&] { return clock.elapsed() > call_ms + 1000; });
    const QString replaced_text = w.window.editor->toPlainText();
    w.window.editor->undo();
    const bool one_step = w.window.editor->toPlainText() == marked && replaced_text != marked;
    std::printf("%-7s replace all %d of %d matches: %.1f ms (one undo restores the text: %s); longest stall in "
                "the second after: %.1f ms\n",
                qPrintable(size), replaced, found, call_ms, one_step ? "yes" : "no", after);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QList<int> sizes;
    for (const QString &arg : app.arguments().mid(1))
        sizes.append(arg.toInt());
    if (sizes.isEmpty())
        sizes = {1024, 10240};
    for (const int kb : sizes) {
        const QString size = kb >= 1024 ? QStringLiteral("%1 MB").arg(kb / 1024) : QStringLiteral("%1 KB").arg(kb);
        const QString text = generate_markdown_document(qsizetype(kb) * 1024);
        count_figures(text, size);
        typing_figures(text, size, QStringLiteral("item one"));
        if (kb <= 1024)
            replace_figures(text, size);
        std::fflush(stdout);
    }
    return 0;
}
