#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "preview/page_anchor.h"
#include "preview/page_layout.h"
#include "preview/preview_browser.h"
#include "preview/preview_image_cache.h"
#include "preview/page_builder.h"
#include "preview/preview_refresh.h"
#include "support/test_env.h"
#include "support/test_window.h"
#include "support/waits.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <atomic>
#include <optional>

// Book-length Markdown of about the given size: long enough that the preview lays out only a
// small part of it in its first steps.
QString book(qsizetype bytes)
{
    QString text;
    for (int chapter = 1; text.size() < bytes; ++chapter) {
        text += QStringLiteral("## Chapter %1\n\n").arg(chapter);
        for (int i = 0; i < 8; ++i)
            text += QStringLiteral("Paragraph %1 of chapter %2 with *some* words to fill a line or two of "
                                   "the preview, and a little more text after them.\n\n").arg(i).arg(chapter);
    }
    return text;
}

// Counts the paints of a widget that happen after it is armed.
struct PaintWatch : QObject
{
    bool armed = false;
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (armed && event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class TestPreviewRefresh : public QObject
{
    Q_OBJECT

    // A window with a known document already taken over and rendered.
    std::unique_ptr<Penwick> make_window(TestEnv &t, const QString &text = QStringLiteral("# Start\n"))
    {
        auto w = window_with_text(t, text);
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        w->update_preview();
        // A book-length page takes seconds to build on a busy machine.
        if (!wait_for_emissions(replaced, 1, 60000))
            qFatal("the first refresh never happened");
        if (!settle(*w, 60000))
            qFatal("a refresh is still pending");
        return w;
    }

    // A book-length page shown in a shown window, nothing pending.
    std::unique_ptr<Penwick> shown_with_book(TestEnv &t)
    {
        auto w = make_window(t, book(200 * 1024));
        w->resize(1000, 500);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            qFatal("the window was never shown");
        // Shown, the pane has its real width: the page for it replaces the one made hidden.
        if (!settle(*w, 60000))
            qFatal("the page for the shown pane never came");
        return w;
    }

private slots:
    void typing_and_undoing_within_the_debounce_changes_nothing()
    {
        TestEnv t;
        auto w = make_window(t);
        w->update_window_title();
        const QString title = w->windowTitle();
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        w->editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(w->editor, QStringLiteral("x"));
        QTest::keyClick(w->editor, Qt::Key_Backspace);
        QVERIFY(w->_pending_preview_job);
        QTRY_VERIFY_WITH_TIMEOUT(!w->_pending_preview_job, 2000);
        // Give a wrongly scheduled content replacement (50 ms later) its chance to show up.
        QVERIFY(stays_quiet(replaced, 0, 300));
        QVERIFY(!w->is_modified);
        QCOMPARE(w->windowTitle(), title);
    }

    void a_keystroke_refreshes_once_and_marks_modified()
    {
        TestEnv t;
        auto w = make_window(t);
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        QElapsedTimer clock;
        clock.start();
        w->editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(w->editor, QStringLiteral("abc"));
        QVERIFY(wait_for_emissions(replaced, 1, 3000));
        // Coarse timers may fire up to 5 % early.
        QVERIFY2(clock.elapsed() >= 250, "refresh came before the 220 ms debounce plus the 50 ms deferral");
        QVERIFY(w->is_modified);
        QVERIFY(w->windowTitle().endsWith(QStringLiteral("Untitled *")));
        QCOMPARE(w->markdown_content, w->editor->toPlainText());
        QVERIFY(w->preview->toPlainText().contains(QStringLiteral("abc")));
        QVERIFY(stays_quiet(replaced, 1, 400));
    }

    void a_command_request_replaces_the_pending_debounce()
    {
        TestEnv t;
        auto w = make_window(t);
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        QElapsedTimer clock;
        clock.start();
        w->editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(w->editor, QStringLiteral("k"));
        w->editor->textCursor().insertText(QStringLiteral("**bold**"));
        w->schedule_preview_update(50);
        QVERIFY(w->_pending_preview_job);
        QCOMPARE(w->_pending_preview_job->interval(), 50);
        QVERIFY(wait_for_emissions(replaced, 1, 2000));
        // A surviving 220 ms timer could not have fired before 256 ms (coarse timers run at most 5 % early).
        QVERIFY2(clock.elapsed() < 250, "the 50 ms request did not replace the 220 ms one");
        QVERIFY(stays_quiet(replaced, 1, 400));
    }

    void coupling_is_suspended_for_500_ms_after_taking_over()
    {
        TestEnv t;
        auto w = make_window(t);
        QVERIFY(w->scroll_sync_enabled);
        w->editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(w->editor, QStringLiteral("z"));
        QTRY_VERIFY_WITH_TIMEOUT(!w->scroll_sync_enabled, 1000);
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(w->scroll_sync_enabled, 2000);
        QVERIFY(clock.elapsed() >= 400);
    }

    void suppressed_replacement_does_not_mark_modified()
    {
        TestEnv t;
        auto w = make_window(t);
        w->_suppress_modify_flag = true;
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        w->editor->setPlainText(QStringLiteral("loaded text"));
        QVERIFY(wait_for_emissions(replaced, 1, 2000));
        QVERIFY(!w->is_modified);
        QCOMPARE(w->markdown_content, QStringLiteral("loaded text"));
    }

    void scroll_value_survives_a_refresh()
    {
        TestEnv t;
        QString text;
        for (int i = 0; i < 400; ++i)
            text += QStringLiteral("Paragraph %1 with some words to fill the line.\n\n").arg(i);
        auto w = make_window(t, text);
        w->resize(900, 500);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QScrollBar *bar = w->preview->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 1000);
        const int half = bar->maximum() / 2;
        bar->setValue(half);
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        // Type where the editor is looking (the coupling has brought it half-way down too):
        // jumping to the end would scroll the editor and, through the coupling, the preview.
        w->editor->setTextCursor(w->editor->cursorForPosition(w->editor->viewport()->rect().center()));
        QTest::keyClicks(w->editor, QStringLiteral("more"));
        QVERIFY(wait_for_emissions(replaced, 1, 3000));
        QCOMPARE(bar->value(), half);
        // Still there once the late re-applications have run: the coupling comes back only after them.
        QTRY_VERIFY_WITH_TIMEOUT(!w->is_updating_preview, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(w->scroll_sync_enabled, 5000);
        QCOMPARE(bar->value(), half);
    }

    void scrolling_right_after_a_swap_is_not_undone()
    {
        TestEnv t;
        auto w = make_window(t, book(200 * 1024));
        w->resize(900, 500);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(settle(*w, 60000));
        QScrollBar *bar = w->preview->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 10000);
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        w->editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(w->editor, QStringLiteral("."));
        QVERIFY(wait_for_emissions(replaced, 1, 60000));
        // The page is in and its old value (the top) is about to be applied again; the user
        // scrolls down before that happens.
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        const int scrolled = bar->value();
        QVERIFY(scrolled > 0);
        // Timers fire in order of expiry: once this one has, the re-applications would have too.
        bool later = false;
        QTimer::singleShot(200, w.get(), [&later] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(bar->value(), scrolled);
        // And the coupling is back, the suspension having nothing left to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(w->scroll_sync_enabled, 5000);
    }

    void a_long_document_keeps_its_scroll_value_across_edits_data()
    {
        QTest::addColumn<bool>("kept_layout");
        QTest::newRow("page laid out off the UI thread") << true;
        QTest::newRow("page laid out again by the preview") << false;
    }

    void a_long_document_keeps_its_scroll_value_across_edits()
    {
        QFETCH(bool, kept_layout);
        if (!set_page_layout_kept(kept_layout) && kept_layout)
            QSKIP("this build lays every page out again on adoption");
        auto restore = qScopeGuard([] { set_page_layout_kept(true); });
        TestEnv t;
        // A whole page of a million characters, not a part of it.
        t.preview_limits.characters = 2'000'000;
        auto w = make_window(t, book(1024 * 1024));
        w->resize(900, 500);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QScrollBar *bar = w->preview->verticalScrollBar();
        // A page for the shown width, laid out to its end before the middle is taken.
        QSignalSpy shown(w.get(), &Penwick::preview_content_replaced);
        w->editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(w->editor, QStringLiteral("."));
        QVERIFY(wait_for_emissions(shown, 1, 60000));
        // The page waited on may be one for the pane's width; the edit's own may come first as the
        // part around the editor, shown while the whole page is built.
        QVERIFY(settle(*w, 60000));
        QVERIFY(!w->preview->refresh().shown_part());
        // The coupling comes back only after that page's own scroll re-applications have run.
        QTRY_VERIFY_WITH_TIMEOUT(w->scroll_sync_enabled, 5000);
        const qreal height = w->preview->document()->documentLayout()->documentSize().height();
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(bar->maximum() + w->preview->viewport()->height() - height) <= 1, 10000);
        QVERIFY(bar->maximum() > 200000);
        // The editor lays its text out lazily too; the coupling must see its whole range.
        const qreal editor_height = w->editor->document()->documentLayout()->documentSize().height();
        QScrollBar *editor_bar = w->editor->verticalScrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(
            qAbs(editor_bar->maximum() + w->editor->viewport()->height() - editor_height) <= 1, 10000);
        bar->setValue(bar->maximum() / 2);
        const int middle = bar->value();
        QVERIFY(middle > bar->maximum() / 3);
        w->editor->setTextCursor(w->editor->cursorForPosition(w->editor->viewport()->rect().center()));
        for (const QString &typed : {QStringLiteral("more"), QStringLiteral(" words")}) {
            QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
            QTest::keyClicks(w->editor, typed);
            QVERIFY(wait_for_emissions(replaced, 1, 60000));
            QTRY_VERIFY_WITH_TIMEOUT(!w->is_updating_preview, 60000);
            QCOMPARE(bar->value(), middle);
            // Still there once the late re-applications have run and the coupling is back.
            QTRY_VERIFY_WITH_TIMEOUT(w->scroll_sync_enabled, 5000);
            QCOMPARE(bar->value(), middle);
        }
        // On a busy machine the page waited on above can be one asked for before the last keys
        // (for the first word, or for the pane's width); the newest text comes with a later one.
        QTRY_VERIFY_WITH_TIMEOUT(w->preview->toPlainText().contains(QStringLiteral("more words")), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!w->is_updating_preview && w->scroll_sync_enabled, 60000);
        QCOMPARE(bar->value(), middle);
    }

    void an_adopted_page_keeps_the_layout_made_off_the_ui_thread()
    {
        if (!page_layout_is_kept())
            QSKIP("this build lays every page out again on adoption");
        TestEnv t;
        auto w = make_window(t, book(200 * 1024));
        w->resize(900, 500);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        w->update_preview();
        QVERIFY(wait_for_emissions(replaced, 1, 60000));
        // Read at once, before the event loop could lay anything out lazily.
        const std::optional<PageLayoutState> state = page_layout_state(w->preview->document());
        QVERIFY(state);
        QVERIFY(state->complete);
        QVERIFY(state->kept_layouts >= 1);
        QVERIFY(state->built_height > 10000);
        QCOMPARE(state->height, state->built_height);
        QCOMPARE(w->preview->verticalScrollBar()->maximum(),
                 int(state->height) - w->preview->viewport()->height());
    }

    void the_first_long_page_keeps_its_layout_though_it_brings_the_scroll_bar()
    {
        if (!page_layout_is_kept())
            QSKIP("this build lays every page out again on adoption");
        TestEnv t;
        // The start-up placeholder is shown: short, so the pane has no scroll bar yet.
        auto w = window_with_text(t, book(200 * 1024));
        w->resize(900, 500);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(!w->preview->verticalScrollBar()->isVisible());
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        w->update_preview();
        QVERIFY(wait_for_emissions(replaced, 1, 60000));
        // Let the pane bring in its bar and size itself; the builder's layout must still stand.
        QTRY_VERIFY(w->preview->verticalScrollBar()->isVisible());
        QVERIFY(settle(*w, 10000));
        const std::optional<PageLayoutState> state = page_layout_state(w->preview->document());
        QVERIFY(state);
        QVERIFY(state->kept_layouts >= 1);
        QCOMPARE(state->height, state->built_height);
    }

    void a_new_width_brings_a_page_built_for_it_instead_of_a_layout_here()
    {
        TestEnv t;
        auto w = shown_with_book(t);
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        const QTextDocument *before = w->preview->document();
        const qreal built_width = before->pageSize().width();
        QCOMPARE(built_width, qreal(w->preview->viewport()->width()));
        w->resize(800, 500);
        QTRY_VERIFY(w->preview->viewport()->width() < built_width);
        // The shown page was not laid out again at the new width on this thread.
        QCOMPARE(w->preview->document(), before);
        QCOMPARE(before->pageSize().width(), built_width);
        // A page built for the new width takes its place.
        QVERIFY(wait_for_emissions(replaced, 1, 60000));
        QVERIFY(settle(*w, 60000));
        QVERIFY(w->preview->document() != before);
        QCOMPARE(w->preview->document()->pageSize().width(), qreal(w->preview->viewport()->width()));
        if (page_layout_is_kept()) {
            const std::optional<PageLayoutState> state = page_layout_state(w->preview->document());
            QVERIFY(state && state->kept_layouts >= 1);
        }

        // A short page is simply laid out again at once.
        w->editor->setPlainText(QStringLiteral("# Short\n"));
        QVERIFY(QTest::qWaitFor([&] { return w->markdown_content == QStringLiteral("# Short\n"); }, 5000));
        QVERIFY(settle(*w, 60000));
        w->resize(1000, 500);
        QTRY_COMPARE(w->preview->document()->pageSize().width(), qreal(w->preview->viewport()->width()));
    }

    void zooming_a_long_page_brings_a_page_made_in_the_new_font()
    {
        TestEnv t;
        auto w = shown_with_book(t);
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        const QTextDocument *before = w->preview->document();
        const qreal size = w->preview->font().pointSizeF();
        QCOMPARE(before->defaultFont().pointSizeF(), size);

        // Two steps in quick succession, as from the keyboard: one page comes, in the last font.
        const int steps = w->zoom_steps_applied;
        w->zoom_in();
        w->zoom_in();
        QCOMPARE(w->zoom_steps_applied, steps + 2);
        QCOMPARE(w->preview->document(), before);
        QCOMPARE(before->defaultFont().pointSizeF(), size);
        QCOMPARE(w->preview->font().pointSizeF(), size);
        QVERIFY(wait_for_emissions(replaced, 1, 60000));
        QVERIFY(settle(*w, 60000));
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(w->preview->font().pointSizeF(), size + 2);
        QCOMPARE(w->preview->document()->defaultFont().pointSizeF(), size + 2);
        if (page_layout_is_kept()) {
            const std::optional<PageLayoutState> state = page_layout_state(w->preview->document());
            QVERIFY(state && state->kept_layouts >= 1);
            QCOMPARE(state->height, state->built_height);
        }

        // A short page zooms at once.
        w->editor->setPlainText(QStringLiteral("# Short\n"));
        QVERIFY(QTest::qWaitFor([&] { return w->markdown_content == QStringLiteral("# Short\n"); }, 5000));
        QVERIFY(settle(*w, 60000));
        w->zoom_out();
        QCOMPARE(w->preview->font().pointSizeF(), size + 1);
        QCOMPARE(w->preview->document()->defaultFont().pointSizeF(), size + 1);
    }

    void a_short_page_fills_the_pane_without_a_scroll_bar()
    {
        TestEnv t;
        auto w = window_with_text(t, QStringLiteral("# Short\n\nOne line that fits.\n"));
        w->resize(900, 500);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        w->update_preview();
        QVERIFY(wait_for_emissions(replaced, 1, 60000));
        QVERIFY(settle(*w, 10000));
        QVERIFY(!w->preview->verticalScrollBar()->isVisible());
        QCOMPARE(w->preview->document()->pageSize().width(), qreal(w->preview->viewport()->width()));
    }

    void a_shown_preview_repaints_with_the_new_page()
    {
        TestEnv t;
        auto w = make_window(t);
        w->resize(900, 500);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(settle(*w, 60000));
        PaintWatch watch;
        w->preview->viewport()->installEventFilter(&watch);
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        w->markdown_content = QStringLiteral("# Changed\n\nNew words.\n");
        w->update_preview();
        QVERIFY(wait_for_emissions(replaced, 1, 60000));
        watch.armed = true;
        // Nothing else touches the window: only the adopted page can ask for this paint.
        QTRY_VERIFY_WITH_TIMEOUT(watch.paints > 0, 5000);
        w->preview->viewport()->removeEventFilter(&watch);
    }

    void the_replaced_page_is_deleted_off_the_ui_thread()
    {
        TestEnv t;
        auto w = make_window(t, book(50 * 1024));
        QPointer<QTextDocument> old_page = w->preview->document();
        std::atomic<QThread *> deleted_on{nullptr};
        connect(old_page.data(), &QObject::destroyed, old_page.data(),
                [&deleted_on] { deleted_on = QThread::currentThread(); }, Qt::DirectConnection);
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        w->update_preview();
        QVERIFY(wait_for_emissions(replaced, 1, 60000));
        QVERIFY(w->preview->document() != old_page);
        QTRY_VERIFY_WITH_TIMEOUT(deleted_on.load() != nullptr, 10000);
        QVERIFY(deleted_on.load() != QCoreApplication::instance()->thread());
    }

    void refreshes_asked_for_quickly_end_on_the_newest_text()
    {
        TestEnv t;
        auto w = make_window(t);
        const QString filler = book(100 * 1024);
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        for (int i = 0; i < 5; ++i) {
            w->markdown_content = QStringLiteral("# Version %1\n\n").arg(i) + filler;
            w->update_preview();
            QVERIFY(w->is_updating_preview);
        }
        // The five deferred requests are posted together, 50 ms from now.
        QTRY_VERIFY_WITH_TIMEOUT(!w->is_updating_preview, 60000);
        QVERIFY(w->preview->toPlainText().startsWith(QStringLiteral("Version 4")));
        // The ones overtaken while waiting were never built.
        QVERIFY(replaced.count() >= 1);
        QVERIFY2(replaced.count() < 5, qPrintable(QString::number(replaced.count())));
        QVERIFY(stays_quiet(replaced, int(replaced.count()), 300));
    }

    void what_reads_the_page_sees_the_text_typed_just_before()
    {
        TestEnv t;
        Penwick *window = nullptr;
        QString captured_text;
        t.preview_capture = [&] {
            captured_text = window->preview->toPlainText();
            QImage blank(8, 8, QImage::Format_RGB32);
            blank.fill(Qt::white);
            return blank;
        };
        auto w = make_window(t, book(20 * 1024));
        window = w.get();
        w->editor->moveCursor(QTextCursor::Start);
        w->editor->textCursor().insertText(QStringLiteral("Freshly typed heading\n\n"));
        QVERIFY(w->_pending_preview_job);
        t.prompts->file_names.enqueue(t.path(QStringLiteral("out.pdf")));
        w->export_pdf();
        QVERIFY(captured_text.startsWith(QStringLiteral("Freshly typed heading")));
        QVERIFY(!w->is_updating_preview);
        QVERIFY(w->is_modified);
    }

    void shorter_document_ends_at_the_end_of_its_range()
    {
        TestEnv t;
        QString text;
        for (int i = 0; i < 300; ++i)
            text += QStringLiteral("Line %1\n\n").arg(i);
        auto w = make_window(t, text);
        w->resize(900, 500);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QScrollBar *bar = w->preview->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 500);
        bar->setValue(bar->maximum());
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        w->editor->setPlainText(QStringLiteral("short now"));
        QVERIFY(wait_for_emissions(replaced, 1, 3000));
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    // Thousands of nested markers in a small document: the rich-text engine's time grows faster
    // than the square of the depth, so uncapped this refresh takes minutes on the window's thread.
    void deeply_nested_document_refreshes_promptly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes") << QString(QStringLiteral("> ").repeated(8000) + QStringLiteral("deep"));
        QTest::newRow("list in quotes") << QString(QStringLiteral("> - ").repeated(4000) + QStringLiteral("deep"));
    }
    void deeply_nested_document_refreshes_promptly()
    {
        QFETCH(QString, text);
        TestEnv t;
        auto w = make_window(t);
        w->editor->setPlainText(text);
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        w->schedule_preview_update(50);
        QVERIFY(wait_for_emissions(replaced, 1, 20000));
        QVERIFY(w->preview->toPlainText().contains(QStringLiteral("deep")));
        // Only what is shown is flattened; the document stays as it was typed.
        QCOMPARE(w->editor->toPlainText(), text);
        QCOMPARE(w->markdown_content, text);
    }

    // A shown window whose text of numbered sections is past the preview's limit of 4000
    // characters: its pages hold parts of about 1000.
    std::unique_ptr<Penwick> window_past_the_limit(TestEnv &t, const QString &text)
    {
        t.preview_limits.characters = 4000;
        t.preview_limits.part_characters = 1000;
        return window_with_text(t, text, {.shown = true, .rendered = true, .size = QSize(900, 500)});
    }

    // The editor lays a long text out in steps on a timer, and its scroll range grows with each
    // step: on a busy machine the range may still be short of the text's end.
    static bool editor_laid_out(Penwick &w)
    {
        QTextDocument *text = w.editor->document();
        const qreal bottom = text->documentLayout()->blockBoundingRect(text->lastBlock()).bottom();
        const QScrollBar *bar = w.editor->verticalScrollBar();
        return QTest::qWaitFor([&] { return bar->maximum() + w.editor->viewport()->height() >= bottom; }, 5000);
    }

    static QString sections(int count)
    {
        QString text;
        for (int i = 1; i <= count; ++i)
            text += QStringLiteral("## Section %1\n\nParagraph %1 with words enough to fill a line of the pane.\n\n").arg(i);
        return text;
    }

    void a_text_past_the_limit_previews_the_part_the_editor_shows()
    {
        TestEnv t;
        // A note kept at the end of the text, as manuscripts do, for a reference at the start.
        const QString text = sections(60).replace(QStringLiteral("Paragraph 1 with"), QStringLiteral("Paragraph 1[^end] with"))
            + QStringLiteral("[^end]: The note kept at the end.\n");
        auto w = window_past_the_limit(t, text);
        const auto shown = [&] { return w->preview->document()->toPlainText(); };
        QVERIFY(w->preview_partial);
        QVERIFY(w->status_bar->currentMessage().contains(QStringLiteral("エディタで表示している付近だけを表示します")));
        QVERIFY(shown().contains(QStringLiteral("Section 1\n")));
        QVERIFY(!shown().contains(QStringLiteral("Section 60")));
        QVERIFY(shown().contains(QStringLiteral("行目）")));
        QVERIFY(shown().contains(QStringLiteral("The note kept at the end.")));
        QVERIFY(!shown().contains(QStringLiteral("[^end]")));
        const std::optional<TextPart> first = w->preview->refresh().shown_part();
        QVERIFY(first && first->begin == 0 && first->end < text.size());

        // The editor goes to the end: once its scrolling pauses, the part follows it, and the
        // preview stands at the part's end as the editor stands at the text's.
        QScrollBar *editor_bar = w->editor->verticalScrollBar();
        QVERIFY(editor_laid_out(*w));
        editor_bar->setValue(editor_bar->maximum());
        QTRY_VERIFY_WITH_TIMEOUT(shown().contains(QStringLiteral("Section 60")), 10000);
        QVERIFY(settle(*w, 10000));
        QVERIFY(!shown().contains(QStringLiteral("Section 1\n")));
        const QScrollBar *preview_bar = w->preview->verticalScrollBar();
        QVERIFY(preview_bar->maximum() > 0);
        QCOMPARE(preview_bar->value(), preview_bar->maximum());

        // Typing in the part keeps the part and the preview's place in it.
        const std::optional<TextPart> last = w->preview->refresh().shown_part();
        QVERIFY(last && last->end == text.size());
        w->preview->verticalScrollBar()->setValue(preview_bar->maximum() / 2);
        const int kept = preview_bar->value();
        QTextCursor end(w->editor->document());
        end.movePosition(QTextCursor::End);
        // A paragraph of its own, not a line of the note.
        end.insertText(QStringLiteral("\nTyped at the end.\n"));
        QTRY_VERIFY_WITH_TIMEOUT(shown().contains(QStringLiteral("Typed at the end.")), 10000);
        QVERIFY(settle(*w, 10000));
        QCOMPARE(w->preview->refresh().shown_part()->begin, last->begin);
        QCOMPARE(preview_bar->value(), kept);

        // Short again, the page is whole once more.
        w->editor->setPlainText(QStringLiteral("# Small\n"));
        QTRY_VERIFY_WITH_TIMEOUT(!w->preview_partial, 5000);
        QVERIFY(settle(*w));
        QCOMPARE(shown().trimmed(), QStringLiteral("Small"));
        QVERIFY(!w->preview->refresh().shown_part());
        QCOMPARE(w->status_bar->currentMessage(), QStringLiteral("プレビューは文書全体を表示しています"));
    }

    // The section at the top of a pane (its heading, or the one above).
    static int top_section(QTextEdit *pane, const QString &prefix)
    {
        for (QTextBlock block = pane->cursorForPosition(QPoint(4, 4)).block(); block.isValid(); block = block.previous()) {
            if (block.text().startsWith(prefix))
                return block.text().mid(prefix.size()).toInt();
        }
        return 0;
    }

    void a_part_with_notes_from_the_end_stands_where_the_editor_does()
    {
        TestEnv t;
        // Every section refers to a note of a few lines; the notes stand together at the end of
        // the text, and the page of a part collects those of its sections below them.
        QString text, notes;
        for (int i = 1; i <= 60; ++i) {
            text += QStringLiteral("## Section %1\n\nParagraph %1[^n%1] with words enough to fill a line of the pane.\n\n").arg(i);
            notes += QStringLiteral("[^n%1]: The note of section %1, long enough to take a few lines of the page, with more "
                                    "words after them, and more again to fill another line or two of it.\n\n").arg(i);
        }
        auto w = window_past_the_limit(t, text + notes);
        QVERIFY(editor_laid_out(*w));
        QScrollBar *editor_bar = w->editor->verticalScrollBar();
        // Into the middle of the text: the part follows, its notes below its sections.
        editor_bar->setValue(editor_bar->maximum() / 3);
        QTRY_VERIFY_WITH_TIMEOUT(w->preview->refresh().shown_part() && w->preview->refresh().shown_part()->begin > 0, 10000);
        QVERIFY(settle(*w, 10000));
        QVERIFY(w->preview->toPlainText().contains(QStringLiteral("The note of section")));
        // Two thirds of the way through the part, where the notes below would put the preview
        // several sections ahead if the way led through them.
        const TextPart part = *w->preview->refresh().shown_part();
        QTextDocument *editor_text = w->editor->document();
        const auto y_of = [&](qsizetype offset) {
            return editor_text->documentLayout()->blockBoundingRect(editor_text->findBlock(int(offset))).top();
        };
        editor_bar->setValue(int(y_of(part.begin) + (y_of(part.end) - y_of(part.begin)) * 2 / 3));
        QVERIFY(settle(*w, 10000));
        QCOMPARE(w->preview->refresh().shown_part()->begin, part.begin);
        const int editor_section = top_section(w->editor, QStringLiteral("## Section "));
        const int preview_section = top_section(w->preview, QStringLiteral("Section "));
        QVERIFY2(editor_section > 5 && qAbs(preview_section - editor_section) <= 1,
                 qPrintable(QStringLiteral("editor at section %1, preview at %2").arg(editor_section).arg(preview_section)));
    }

    void a_small_move_of_the_editor_moves_the_preview_through_its_part()
    {
        // The part is a two-hundredth of the text: a hundredth of the editor's range would be more
        // than the whole part.
        TestEnv t;
        const QString text = sections(2500);
        auto w = window_past_the_limit(t, text);
        const std::optional<TextPart> part = w->preview->refresh().shown_part();
        QVERIFY(part && part->begin == 0);
        const qsizetype section = text.indexOf(QStringLiteral("## Section 6\n"));
        QVERIFY(section < part->end / 2);
        QTextDocument *source = w->editor->document();
        const qreal y = source->documentLayout()->blockBoundingRect(source->findBlock(int(section))).top();
        // The editor lays a long text out in steps on a timer, so on a busy machine its scroll range
        // may still be short of the whole text: measure the text's height from its layout instead.
        const qreal height = source->documentLayout()->blockBoundingRect(source->lastBlock()).bottom();
        QVERIFY(y < 0.01 * height);

        w->editor->verticalScrollBar()->setValue(int(y));
        QTRY_VERIFY_WITH_TIMEOUT(w->preview->verticalScrollBar()->value() > 0, 5000);
        QCOMPARE(w->preview->refresh().shown_part()->begin, 0);
    }

    void the_preview_follows_each_small_move_through_a_large_part()
    {
        // A part of 60,000 characters: a hundredth of its page is several sections, which the
        // preview would lag behind the editor's small moves.
        TestEnv t;
        t.preview_limits.characters = 4000;
        t.preview_limits.part_characters = 60'000;
        const QString text = sections(2500);
        auto w = window_with_text(t, text, {.shown = true, .rendered = true, .size = QSize(900, 500)});
        QVERIFY(editor_laid_out(*w));
        QTextDocument *source = w->editor->document();
        const auto top_of = [&](int section) {
            const int at = int(text.indexOf(QStringLiteral("## Section %1\n").arg(section)));
            return int(source->documentLayout()->blockBoundingRect(source->findBlock(at)).top());
        };
        QScrollBar *editor_bar = w->editor->verticalScrollBar();
        const QScrollBar *bar = w->preview->verticalScrollBar();
        const int section_in_preview = bar->maximum() / 750;
        QVERIFY2(section_in_preview > 0 && 2 * section_in_preview < bar->maximum() / 100,
                 "two sections are within a hundredth of the part's page");

        editor_bar->setValue(top_of(100));
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 50 * section_in_preview, 5000);
        const int at_100 = bar->value();
        editor_bar->setValue(top_of(102));
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > at_100 + section_in_preview, 5000);
        editor_bar->setValue(top_of(100));
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(bar->value() - at_100) < section_in_preview / 2, 5000);
        QCOMPARE(w->preview->refresh().shown_part()->begin, 0);
    }

    // Over 100,000 characters a first part of about 60,000 goes before the whole page. A fifth
    // of the text: it holds what the preview shows as well as what the editor shows, though their
    // coupling is proportional over the whole page and the two stand a few chapters apart.
    std::unique_ptr<Penwick> window_with_first_parts(TestEnv &t, const QString &text)
    {
        t.preview_limits.part_first_from = 100'000;
        t.preview_limits.part_characters = 60'000;
        return window_with_text(t, text, {.shown = true, .rendered = true, .size = QSize(900, 500)});
    }

    void a_first_part_shows_an_edit_in_place_before_the_whole_page()
    {
        TestEnv t;
        auto w = window_with_first_parts(t, book(300 * 1024));
        PreviewRefresh &refresh = w->preview->refresh();
        QVERIFY(!refresh.shown_part());
        QVERIFY(w->preview->toPlainText().contains(QStringLiteral("Chapter 1\n")));

        // The editor in the middle of the text, the preview coupled to it.
        QVERIFY(editor_laid_out(*w));
        QScrollBar *editor_bar = w->editor->verticalScrollBar();
        QScrollBar *bar = w->preview->verticalScrollBar();
        editor_bar->setValue(editor_bar->maximum() / 2);
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > bar->maximum() / 3, 5000);
        const int whole_value = bar->value();
        const std::optional<PageAnchor> before = page_anchor(*w->preview->document(), whole_value);
        QVERIFY(before);

        // What each page shows as it comes (the whole page follows a small part within a moment).
        struct Shown
        {
            bool first_part = false;
            bool updating = false;
            std::optional<TextPart> part;
            QString text;
            std::optional<PageAnchor> anchor;
        };
        QList<Shown> shown;
        connect(&refresh, &PreviewRefresh::page_shown, w.get(), [&] {
            shown.append({refresh.showing_first_part(), w->is_updating_preview, refresh.shown_part(),
                          w->preview->toPlainText(), page_anchor(*w->preview->document(), bar->value())});
        });
        // Typed at the bottom of the editor's view, below what the anchor above reads.
        w->editor->setTextCursor(w->editor->cursorForPosition(QPoint(10, w->editor->viewport()->height() - 10)));
        QTest::keyClicks(w->editor, QStringLiteral("TYPED "));
        QTRY_VERIFY_WITH_TIMEOUT(!w->is_updating_preview && !w->_pending_preview_job, 60000);
        QVERIFY(settle(*w, 10000));

        QCOMPARE(shown.size(), 2);
        const Shown &first = shown.first();
        QVERIFY(first.first_part);
        QVERIFY(first.part && first.part->begin > 0 && first.part->end < w->markdown_content.size());
        QVERIFY(first.text.contains(QStringLiteral("TYPED ")));
        // It stands in for the whole page for a moment only: no notices of a part.
        QVERIFY(!first.text.contains(QStringLiteral("行目）")));
        // Where the whole page stood, to the pixel, though the part is a fraction of its height.
        QVERIFY(first.anchor);
        QCOMPARE(first.anchor->texts, before->texts);
        QVERIFY2(qAbs(first.anchor->offset - before->offset) <= 1,
                 qPrintable(QStringLiteral("%1 against %2").arg(first.anchor->offset).arg(before->offset)));
        // Whatever reads the preview waits for the whole page.
        QVERIFY(first.updating);

        const Shown &whole = shown.last();
        QVERIFY(!whole.first_part && !whole.part && !whole.updating);
        QVERIFY(whole.text.contains(QStringLiteral("TYPED ")));
        QVERIFY(!refresh.shown_part());
        QCOMPARE(bar->value(), whole_value);
    }

    void a_newer_request_skips_the_whole_page_after_a_first_part()
    {
        TestEnv t;
        auto w = make_window(t, QStringLiteral("# Start\n"));
        PreviewRefresh &refresh = w->preview->refresh();
        // A small first part of a book whose whole page takes the builder a second or more: the
        // newer text is asked for as soon as the first part is shown, while the whole page of the
        // older one is on its way.
        const QString older_text = book(1024 * 1024);
        refresh.request(older_text, QString(), w->markdown_parser, std::nullopt, PageRequest::Part{0, 1000});
        const quint64 older = refresh.requested();
        QList<std::pair<quint64, bool>> shown;
        connect(&refresh, &PreviewRefresh::page_shown, w.get(), [&](quint64 sequence) {
            shown.append({sequence, refresh.showing_first_part()});
            if (sequence == older)
                refresh.request(QStringLiteral("# Newer\n"), QString(), w->markdown_parser);
        });
        QTRY_VERIFY_WITH_TIMEOUT(refresh.shown() > older, 60000);
        QCOMPARE(w->preview->toPlainText().trimmed(), QStringLiteral("Newer"));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.first(), std::make_pair(older, true));
        // The builder let go of the older whole page, once it had asked between its stages.
        QTRY_VERIFY(!refresh.builder().busy());
        QCOMPARE(shown.size(), 2);
    }

    void an_anchor_finds_the_same_text_in_another_page_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<qreal>("below");
        // Four blocks a section: heading, paragraph, rule, "Note".
        QTest::newRow("a heading's top") << 40 << 0.0;
        QTest::newRow("inside a paragraph") << 21 << 7.0;
        QTest::newRow("a line repeated in every section, the nearer one") << 51 << 2.0;
    }

    void an_anchor_finds_the_same_text_in_another_page()
    {
        QFETCH(int, block);
        QFETCH(qreal, below);
        // Sections whose rule lines repeat; the part holds sections 8 to 20 of the whole.
        QString markdown;
        for (int i = 1; i <= 30; ++i)
            markdown += QStringLiteral("## Section %1\n\nWords of section %1 to fill a line or two of the page, and "
                                       "then a few more of them.\n\n---\n\nNote\n\n").arg(i);
        const auto page_of = [](const QString &text) {
            auto page = std::make_unique<QTextDocument>();
            page->setMarkdown(text);
            page->setPageSize(QSizeF(300, -1));
            page->documentLayout()->documentSize();
            return page;
        };
        const auto whole = page_of(markdown);
        const qsizetype from = markdown.indexOf(QStringLiteral("## Section 8\n"));
        const auto part = page_of(markdown.mid(from, markdown.indexOf(QStringLiteral("## Section 21\n")) - from));
        const QTextBlock target = part->findBlockByNumber(block);
        QVERIFY(target.isValid() && target.length() > 1);
        const qreal y = part->documentLayout()->blockBoundingRect(target).top() + below;
        const std::optional<PageAnchor> anchor = page_anchor(*part, y);
        QVERIFY(anchor && anchor->texts.first() == target.text());
        // Near where a proportional guess would put it.
        const qreal guess = y + whole->documentLayout()->blockBoundingRect(
                                    whole->findBlock(whole->toPlainText().indexOf(QStringLiteral("Section 8\n")))).top();
        const std::optional<qreal> found = find_page_anchor(*whole, *anchor, guess);
        QVERIFY(found);
        const QTextBlock there = whole->documentLayout()->hitTest(QPointF(10, *found - below + 1), Qt::FuzzyHit) >= 0
            ? whole->findBlock(whole->documentLayout()->hitTest(QPointF(10, *found - below + 1), Qt::FuzzyHit))
            : QTextBlock();
        QCOMPARE(there.text(), target.text());
        QCOMPARE(page_anchor(*whole, *found)->texts.mid(0, anchor->texts.size()), anchor->texts);
        // A text no longer there is not found at all.
        PageAnchor gone = *anchor;
        gone.texts.first() += QStringLiteral(" changed");
        QVERIFY(!find_page_anchor(*whole, gone, guess));
    }

    void a_page_for_the_width_during_the_deferral_does_not_end_the_refresh()
    {
        // A page asked for before the edit's request (the pane's new width) comes within the
        // edit's 50 ms deferral: it is the newest asked for so far, but not the edit's.
        TestEnv t;
        auto w = make_window(t, QStringLiteral("# Old\n"));
        PreviewRefresh &refresh = w->preview->refresh();
        refresh.request(QStringLiteral("# Old\n"), QString(), w->markdown_parser);
        const quint64 for_the_width = refresh.requested();
        w->editor->setPlainText(QStringLiteral("# New\n"));
        w->markdown_content = w->editor->toPlainText();
        w->update_preview();
        QTRY_VERIFY(refresh.shown() >= for_the_width);
        if (refresh.shown() == for_the_width)
            QVERIFY(w->is_updating_preview);
        QTRY_VERIFY(!w->is_updating_preview);
        QCOMPARE(w->preview->toPlainText().trimmed(), QStringLiteral("New"));
    }

    void the_builder_reports_a_page_under_way()
    {
        TestEnv t;
        auto w = make_window(t, QStringLiteral("# Start\n"));
        PreviewRefresh &refresh = w->preview->refresh();
        QVERIFY(!refresh.builder().busy());
        QSignalSpy shown(&refresh, &PreviewRefresh::page_shown);
        refresh.request(book(200 * 1024), QString(), w->markdown_parser);
        QVERIFY(refresh.builder().busy());
        QVERIFY(shown.count() > 0 || shown.wait(60000));
        // The builder lets go of the request just after it hands the page over.
        QTRY_VERIFY(!refresh.builder().busy());
    }

    // The whole page waits for its first part to go out; closing the window must not leave it
    // waiting for good, nor leave a page behind. Nothing is left to compare once the window is
    // gone: a wait that never ends hangs the test until ctest's time-out fails it, and a page left
    // behind shows in the sanitizer runs.
    void a_window_closed_while_a_first_part_and_its_page_are_built_goes_away()
    {
        TestEnv t;
        auto w = make_window(t, QStringLiteral("# Start\n"));
        PreviewRefresh &refresh = w->preview->refresh();
        for (int i = 0; i < 3; ++i)
            refresh.request(book(300 * 1024), QString(), w->markdown_parser, std::nullopt, PageRequest::Part{0, 1000});
        QVERIFY(refresh.builder().busy());
        w.reset();
    }

    void empty_document_gives_an_empty_body()
    {
        TestEnv t;
        auto w = make_window(t, QString());
        QCOMPARE(w->preview->toPlainText().trimmed(), QString());
    }

    void relative_images_resolve_against_the_app_dir_without_a_document()
    {
        TestEnv t;
        QImage img(4, 3, QImage::Format_RGB32);
        img.fill(Qt::red);
        QDir().mkpath(t.path(QStringLiteral("画像 フォルダ")));
        QVERIFY(img.save(t.path(QStringLiteral("画像 フォルダ/a b.png"))));
        auto w = make_window(t, QStringLiteral("![pic](画像 フォルダ/a b.png)\n"));
        const QString html = w->preview->toHtml();
        const QString expected = QUrl::fromLocalFile(t.path(QStringLiteral("画像 フォルダ/a b.png"))).toEncoded();
        QVERIFY2(html.contains(expected), qPrintable(html));
        const QVariant loaded = w->preview->document()->resource(QTextDocument::ImageResource, QUrl(expected));
        QVERIFY(loaded.isValid());
        QCOMPARE(qvariant_cast<QImage>(loaded).size(), QSize(4, 3));
    }

    // A named pipe blocks whoever opens it for reading; a device such as /dev/zero never ends.
    // Neither may hold up the page, nor the program's end that waits for the page's thread.
    void images_that_are_no_files_never_hold_up_the_page_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("endless device") << "/dev/zero";
    }
    void images_that_are_no_files_never_hold_up_the_page()
    {
        QFETCH(QString, kind);
        TestEnv t;
        const QString target = kind == QLatin1String("fifo") ? t.make_fifo(QStringLiteral("pipe.png")) : kind;
        if (target.isEmpty() || !QFileInfo::exists(target))
            QSKIP("no named pipes or devices here");
        QImage img(4, 3, QImage::Format_RGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(t.path(QStringLiteral("real.png"))));
        auto w = window_with_text(t, QStringLiteral("before ![x](%1) ![y](real.png) after\n").arg(target));
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        w->update_preview();
        // A blocked builder thread would also block the window's end: stop here instead.
        if (!(replaced.count() > 0 || replaced.wait(20000)))
            qFatal("the preview's page never came: its builder is stuck on %s", qPrintable(target));
        QVERIFY(w->preview->toPlainText().contains(QStringLiteral("after")));
        const QVariant real = w->preview->document()->resource(QTextDocument::ImageResource,
                                                               QUrl::fromLocalFile(t.path(QStringLiteral("real.png"))));
        QCOMPARE(qvariant_cast<QImage>(real).size(), QSize(4, 3));
        const QVariant refused =
            w->preview->document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(target));
        QCOMPARE(qvariant_cast<QImage>(refused), PreviewImageCache::missing_image());
        // The painted preview, as the PDF export takes it, has the same pictures.
        QVERIFY(!w->_capture_preview_as_image().isNull());
    }

    void deleted_text_is_struck_through()
    {
        TestEnv t;
        auto w = make_window(t, QStringLiteral("~~gone~~ kept\n"));
        QTextBlock block = w->preview->document()->begin();
        bool struck = false;
        for (; block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().text().contains(QStringLiteral("gone")))
                    struck = it.fragment().charFormat().fontStrikeOut();
            }
        }
        QVERIFY(struck);
    }
};

QTEST_MAIN(TestPreviewRefresh)
#include "tst_preview_refresh.moc"
