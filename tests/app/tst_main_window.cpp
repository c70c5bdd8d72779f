/*
 * Checks the main window right after construction, then its title, its status-bar position text
 * and the document it starts with. Each test makes its own TestEnv and hands t.env() to the
 * window, so settings.json and README.md are looked up in that environment. The constructor's
 * first argument is true in the tests that expect a startup document and false in the others. The
 * startup document reaches the preview only after the constructor has returned, so those tests
 * wait for preview_content_replaced before they read the editor or the preview.
 */
#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "preview/preview_browser.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QDate>
#include <QFile>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void layout_and_defaults()
    {
        // The environment is declared before the window, here and in the tests below, so it is
        // destroyed after the window that uses it.
        TestEnv t;
        Penwick w(false, t.env());
        QCOMPARE(w.geometry().size(), QSize(1200, 800));
        QCOMPARE(w.splitter->count(), 2);
        QCOMPARE(w.splitter->widget(0), static_cast<QWidget *>(w.editor));
        QCOMPARE(w.splitter->widget(1), static_cast<QWidget *>(w.preview));
        QVERIFY(!w.editor->acceptRichText());
        QVERIFY(w.preview->isReadOnly());
        QVERIFY(w.preview->openExternalLinks());
        QVERIFY(w.preview->toPlainText().contains(QStringLiteral("Preview will appear here...")));
        QCOMPARE(w.status_bar->currentMessage(), QStringLiteral("Ready"));
        QCOMPARE(w.zoom_steps_applied, 2);
        QCOMPARE(w.pdf_settings.scale_percentage, 100);
        QVERIFY(!w.current_file);
        QCOMPARE(w.settings_file, t.path(QStringLiteral("settings.json")));
    }

    void build_date_is_the_executables_date()
    {
        TestEnv t;
        QVERIFY(t.set_executable_date(QDate(2026, 1, 11)));
        Penwick w(false, t.env());
        QCOMPARE(w.build_date, QStringLiteral("2026/01/11"));

        // Only the executable path differs in this copy. It names a file that the test never
        // creates, so there is no date to read and today's date is expected.
        PenwickEnv missing = t.env();
        missing.executable_path = t.path(QStringLiteral("no-such-executable"));
        Penwick w2(false, missing);
        QCOMPARE(w2.build_date, QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
    }

    void window_title_forms()
    {
        TestEnv t;
        Penwick w(false, t.env());
        // The date is overwritten so that the expected titles do not depend on the executable.
        w.build_date = QStringLiteral("2026/01/11");
        w.update_window_title();
        QCOMPARE(w.windowTitle(), QStringLiteral("Penwick(2026/01/11) - Untitled"));
        w.is_modified = true;
        // The title keeps only the last part of the path, so /some/folder/notes.md appears as
        // notes.md. The " *" comes from is_modified, set by hand above.
        w.update_window_title(QStringLiteral("/some/folder/notes.md"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Penwick(2026/01/11) - notes.md *"));
    }

    void position_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");
        // The expected text is position/length(line/lines) with lines counted from 1, so an empty
        // document reads 0/0(1/1). A selection adds its length in square brackets.
        QTest::newRow("empty") << QString() << 0 << 0 << "0/0(1/1)";
        QString ten_lines;
        for (int i = 0; i < 10; ++i)
            ten_lines += QStringLiteral("abcdefghi") + (i < 9 ? QStringLiteral("\n") : QStringLiteral("x"));
        QTest::newRow("selection on line 3") << ten_lines << 17 << 22 << "22/100(3/10)[5]";
        QTest::newRow("caret at 12") << ten_lines << 12 << 12 << "12/100(2/10)";
        QTest::newRow("japanese") << QStringLiteral("日本語\nテキスト") << 5 << 5 << "5/8(2/2)";
    }
    void position_text()
    {
        QFETCH(QString, text);
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(QString, expected);
        TestEnv t;
        Penwick w(false, t.env());
        w.editor->setPlainText(text);
        QTextCursor c = w.editor->textCursor();
        c.setPosition(anchor);
        // KeepAnchor leaves the anchor where the call above put it; a plain move would drop the
        // selection. When both positions are equal nothing is selected and no bracket is expected.
        c.setPosition(position, QTextCursor::KeepAnchor);
        w.editor->setTextCursor(c);
        w.update_status_position();
        QCOMPARE(w.status_bar->currentMessage(), expected);
    }

    void startup_document_data()
    {
        QTest::addColumn<QByteArray>("readme");   // empty: no README.md
        QTest::addColumn<bool>("is_readme");
        QTest::newRow("present") << QByteArray("# Mine\n\n日本語の本文\n") << true;
        QTest::newRow("missing") << QByteArray() << false;
        // README.md exists in this row but cannot be read as text, and the sample is expected just
        // as if it were missing.
        QTest::newRow("not utf-8") << QByteArray("# \x93\xfa\x96\x7b\n") << false;
    }
    void startup_document()
    {
        QFETCH(QByteArray, readme);
        QFETCH(bool, is_readme);
        TestEnv t;
        if (!readme.isEmpty())
            t.write_file(QStringLiteral("README.md"), readme);
        // The capture starts before the window is built, so that a message printed at any point of
        // the loading is caught.
        ConsoleCapture console;
        Penwick w(true, t.env());
        // The spy is attached after construction and counts only later emissions, so the test
        // relies on the content being replaced from the event loop.
        QSignalSpy replaced(&w, &Penwick::preview_content_replaced);
        QVERIFY(wait_for_emissions(replaced, 1, 2000));
        QVERIFY(w.windowTitle().endsWith(QStringLiteral(" - Untitled")));
        QVERIFY(!w.is_modified);
        QCOMPARE(w.markdown_content, w.editor->toPlainText());
        if (is_readme) {
            QCOMPARE(w.editor->toPlainText(), QString::fromUtf8(readme));
            // README.md is already the current file here, although the title checked above still
            // says Untitled.
            QCOMPARE(w.current_file.value_or(QString()), t.path(QStringLiteral("README.md")));
        } else {
            QVERIFY(w.editor->toPlainText().contains(QStringLiteral("## 見出し (Headers)")));
            QVERIFY(!w.current_file);
            QVERIFY(console.contains(QStringLiteral("[get_sample_markdown]")));
        }
        QVERIFY(w.last_file_path.isEmpty());
        // The debounced refresh after loading finds nothing new: still not modified.
        QTRY_VERIFY(!w._pending_preview_job);
        QVERIFY(!w.is_modified);

        // After the first change the title names README.md (or stays Untitled).
        w.editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(w.editor, QStringLiteral("!"));
        QTRY_VERIFY(w.is_modified);
        // Comparing with is_readme checks both directions: the README row must gain the name, the
        // other two rows must not.
        QCOMPARE(w.windowTitle().endsWith(QStringLiteral(" - README.md *")), is_readme);
    }

    void sample_renders_every_construct()
    {
        TestEnv t;
        Penwick w(true, t.env());
        QSignalSpy replaced(&w, &Penwick::preview_content_replaced);
        QVERIFY(wait_for_emissions(replaced, 1, 2000));
        // The table is looked for in the HTML because plain text drops the markup.
        const QString html = w.preview->toHtml();
        QVERIFY(html.contains(QStringLiteral("<table")));
        QVERIFY(w.preview->toPlainText().contains(QStringLiteral("ブラウザプレビュー機能")));
        QVERIFY(w.preview->toPlainText().contains(QStringLiteral("greet")));
    }
};

// The class is defined in a .cpp file, so its moc output has to be included after it for Q_OBJECT
// to link.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
