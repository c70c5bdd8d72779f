#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "preview/preview_browser.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

class TestPreviewRefresh : public QObject
{
    Q_OBJECT

    // A window with a known document already taken over and rendered.
    std::unique_ptr<Penwick> make_window(TestEnv &t, const QString &text = QStringLiteral("# Start\n"))
    {
        auto w = std::make_unique<Penwick>(false, t.env());
        w->markdown_content = text;
        w->editor->setPlainText(text);
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        w->update_preview();
        if (!replaced.wait(2000))
            qFatal("the first refresh never happened");
        // The text change above scheduled a debounced refresh; it finds nothing new.
        if (!QTest::qWaitFor([&] { return !w->_pending_preview_job; }, 2000))
            qFatal("the debounced refresh never ran");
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
        QVERIFY(!replaced.wait(300));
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
        QVERIFY(replaced.wait(3000));
        // Coarse timers may fire up to 5 % early.
        QVERIFY2(clock.elapsed() >= 250, "refresh came before the 220 ms debounce plus the 50 ms deferral");
        QVERIFY(w->is_modified);
        QVERIFY(w->windowTitle().endsWith(QStringLiteral("Untitled *")));
        QCOMPARE(w->markdown_content, w->editor->toPlainText());
        QVERIFY(w->preview->toPlainText().contains(QStringLiteral("abc")));
        QVERIFY(!replaced.wait(400));
        QCOMPARE(replaced.count(), 1);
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
        QVERIFY(replaced.wait(2000));
        // A surviving 220 ms timer could not have fired before 256 ms (coarse timers run at most 5 % early).
        QVERIFY2(clock.elapsed() < 250, "the 50 ms request did not replace the 220 ms one");
        QVERIFY(!replaced.wait(400));
        QCOMPARE(replaced.count(), 1);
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
        QVERIFY(replaced.wait(2000));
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
        QVERIFY(replaced.wait(3000));
        QCOMPARE(bar->value(), half);
        // Still there once the late re-applications have run.
        QTest::qWait(100);
        QCOMPARE(bar->value(), half);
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
        QVERIFY(replaced.wait(3000));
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
        QVERIFY(replaced.wait(20000));
        QVERIFY(w->preview->toPlainText().contains(QStringLiteral("deep")));
        // Only what is shown is flattened; the document stays as it was typed.
        QCOMPARE(w->editor->toPlainText(), text);
        QCOMPARE(w->markdown_content, text);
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
