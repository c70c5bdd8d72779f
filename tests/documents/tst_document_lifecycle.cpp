/*
 * Drives a whole Penwick window through loading, typing, New, Open, Save and Save As, and compares
 * the text, current file, remembered folder and name, title, status message and bytes on disk.
 * TestEnv supplies the folder for fixtures and the prompts object, where answers and file names
 * are queued before an action and the questions asked are recorded; a file dialog with nothing
 * queued counts as cancelled. An edit is marked by a deferred refresh, not by the keystroke, so
 * tests wait through type_text and settle before they judge is_modified. TestEnv is declared
 * before the window so that it outlives it.
 */
#include "app/penwick.h"
#include "documents/document_files.h"
#include "editor/drag_drop_text_edit.h"
#include "editor/editor_text_layout.h"
#include "preview/preview_browser.h"
#include "support/test_env.h"
#include "support/test_window.h"

#include <QDir>
#include <QPointer>
#include <QFile>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#ifdef PENWICK_TEST_QUEUED_INPUT
#include <qpa/qwindowsysteminterface.h>
#endif
#include <unistd.h>

namespace {

// Types at the end of the document and waits for the deferred refresh to mark it.
bool type_text(Penwick &w, const QString &text)
{
    w.editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.editor, text);
    // Returns false if no mark appears within three seconds. On a document already modified the
    // first wait ends at once, which leaves settle to wait for the refresh of the new keys.
    return QTest::qWaitFor([&] { return w.is_modified; }, 3000) && settle(w);
}

QString message(const Penwick &w)
{
    return w.status_bar->currentMessage();
}

} // namespace

class TestDocumentLifecycle : public QObject
{
    Q_OBJECT
private slots:
    void loading_never_marks_modified_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");   // null: whatever the editor makes of it
        QTest::newRow("plain") << QByteArray("# 見出し\n\n本文\n") << QString("# 見出し\n\n本文\n");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QString("a\nb\n");
        QTest::newRow("lone CR") << QByteArray("a\rb") << QString("a\nb");
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbfx\n") << QChar(0xFEFF) + QString("x\n");
        // These are U+2028 and U+2029. The literals are split because a hex escape takes in every
        // hex digit after it, and b and c are hex digits.
        QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8" "b\xe2\x80\xa9" "c") << QString();
        QTest::newRow("no-break space") << QByteArray("a\xc2\xa0" "b") << QString();
        QTest::newRow("empty") << QByteArray() << QString("");
    }
    void loading_never_marks_modified()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // A text built aside (as a long one is) comes out as the editor's own setPlainText gives it.
        QString shown_directly;
        // The order matters: the direct pass comes first and leaves its result in shown_directly
        // for the second pass to compare with.
        for (const bool aside : {false, true}) {
            TestEnv t;
            // A threshold of 0 sends even the shortest row the way of a long text.
            if (aside)
                t.document_limits.built_aside_from = 0;
            Penwick w(false, t.env());
            const QString path = t.write_file("docs/doc.md", bytes);
            QVERIFY(w._load_file(path));
            QCOMPARE(message(w), "Loaded: " + path);
            QCOMPARE(w.current_file.value_or(QString()), path);
            if (!text.isNull())
                QCOMPARE(w.editor->toPlainText(), text);
            if (aside)
                QCOMPARE(w.editor->toPlainText(), shown_directly);
            shown_directly = w.editor->toPlainText();
            // Both copies must match what the editor gives back, not what the file held. The two
            // can differ, which is why the separator and no-break space rows leave the text null.
            QCOMPARE(w.markdown_content, shown_directly);
            QCOMPARE(w.editor->previous_text, shown_directly);
            // Loading must not be an undo step, or undo right after opening would take the
            // document away again.
            QVERIFY(!w.editor->document()->isUndoAvailable());
            // The refresh that follows a load comes later, so only after it has run does an
            // unmarked document prove anything.
            QVERIFY(settle(w));
            QVERIFY(!w.is_modified);
            QVERIFY(!w.windowTitle().endsWith(" *"));
            QVERIFY(!w._suppress_modify_flag);
            // The next edit is seen as one.
            QVERIFY(type_text(w, "z"));
            QVERIFY(w.windowTitle().endsWith(" - doc.md *"));
            QCOMPARE(w.editor->previous_text, w.editor->toPlainText());
        }
    }

    void a_long_text_is_built_while_the_window_goes_on_and_keys_wait_for_it()
    {
        TestEnv t;
        // The four-character first text stays below the threshold; the manuscript of 20000 lines
        // is far above it.
        t.document_limits.built_aside_from = 1000;
        auto w = window_with_text(t, QStringLiteral("old\n"), {.active = true});
        QString text;
        for (int i = 0; i < 20000; ++i)
            text += QStringLiteral("Paragraph %1 of a long manuscript.\n").arg(i);
        const QString path = t.write_file("long.md", text.toUtf8());
        // A QPointer turns null once its object is deleted, which lets the last check see that the
        // replaced document is freed.
        QPointer<QTextDocument> old = w->editor->document();

        int ticks = 0;
        QTimer clock;
        // A timer fires only while events are processed. Ticks counted by the time _load_file
        // returns therefore show that the load kept the event loop turning.
        QObject::connect(&clock, &QTimer::timeout, [&ticks] { ++ticks; });
        clock.start(1);
#ifdef PENWICK_TEST_QUEUED_INPUT
        // A key the user types while the text is being built: it reaches the window's event
        // queue before the load starts and must land in the new text, not in the old one.
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            w->windowHandle(), QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            w->windowHandle(), QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        // The number of x keys on their way. It is added to the expected size and count below, so
        // the same checks hold with and without the queued key.
        const int typed = 1;
#else
        const int typed = 0;
#endif
        QVERIFY(w->_load_file(path));
        // Copied at once, because the QTRY checks further down run the event loop and would add
        // ticks of their own.
        const int ticks_during_load = ticks;
        QVERIFY2(ticks_during_load > 0, "the window's timers stood still while the text was built");
        // The load returns with exactly the file's text: a key that was waiting must not have been
        // let in yet.
        QCOMPARE(w->editor->toPlainText(), text);
        QVERIFY(!w->is_modified);
        // The editor's own layout and caret, as with any text it was given.
        QVERIFY(uses_editor_text_layout(w->editor->document()));
        QCOMPARE(w->editor->cursorWidth(), 2);

        // The waiting key arrives once the event loop runs again, hence the retry. The count of x
        // after it shows that the added character is the typed one.
        QTRY_COMPARE(w->editor->toPlainText().size(), text.size() + typed);
        QCOMPARE(w->editor->toPlainText().count(QLatin1Char('x')), text.count(QLatin1Char('x')) + typed);
        QCOMPARE(w->editor->previous_text, w->editor->toPlainText());
        if (typed)
            QTRY_VERIFY(w->is_modified);
        QTRY_VERIFY(!old);
    }

    void undecodable_file_leaves_the_document_alone()
    {
        TestEnv t;
        Penwick w(false, t.env());
        const QString good = t.write_file("a.md", "# A\n");
        const QString sjis = t.write_file("sjis.md", "\x93\xfa\x96\x7b\x8c\xea\r\n");
        QVERIFY(w._load_file(good));
        QVERIFY(type_text(w, "edited"));

        QVERIFY(!w._load_file(sjis));
        QVERIFY(message(w).startsWith("Error loading file: "));
        QVERIFY(message(w).contains("utf-8"));
        QCOMPARE(w.editor->toPlainText(), QString("# A\nedited"));
        QCOMPARE(w.current_file.value_or(QString()), good);
        QVERIFY(w.is_modified);
        QVERIFY(!w._suppress_modify_flag);

        // Through the Open dialog the chosen path is still remembered and named in the title.
        t.prompts->answers.enqueue(QMessageBox::No);
        t.prompts->file_names.enqueue(sjis);
        w.open_file();
        QCOMPARE(w.editor->toPlainText(), QString("# A\nedited"));
        QCOMPARE(w.current_file.value_or(QString()), good);
        // The remembered name and the title follow the choice, but current_file does not. The text
        // on screen still belongs to a.md, and a save must not land in the file that failed to
        // load.
        QCOMPARE(w.last_file_name, QString("sjis.md"));
        QVERIFY(w.windowTitle().contains(" - sjis.md"));
        QVERIFY(message(w).startsWith("Error loading file: "));
    }

    void a_document_past_the_limits_is_not_opened_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal");   // empty: opened
        // 99 letters and a line end make 100 characters, so ten such lines reach the limit of 1000
        // exactly.
        const QByteArray line(99, 'a');
        QByteArray ten_lines;
        for (int i = 0; i < 10; ++i)
            ten_lines += line + '\n';
        QTest::newRow("at both limits") << ten_lines << QString();
        QTest::newRow("one character too many") << ten_lines + 'b' << QString("1,001 文字、上限 1,000 文字");
        // With 105 characters in all the document is far below the total, so only the limit for a
        // line can refuse it.
        QTest::newRow("one line too long") << QByteArray("# T\n") + QByteArray(101, 'a') << QString("1行 101 文字、上限 100 文字");
        // Nine lines of 100 characters plus line ends are 909 characters but 2709 bytes. Counting
        // bytes against either limit would refuse the file.
        QTest::newRow("three-byte characters at the limit") << QByteArray("日").repeated(100).append('\n').repeated(9)
                                                            << QString();
        // Past three bytes a character, the file cannot fit whatever it holds: not even read.
        QTest::newRow("file past three bytes a character") << QByteArray(3001, '\n') << QString("3,001 バイト");
    }
    void a_document_past_the_limits_is_not_opened()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        // Read and checked on the window's thread, or aside as a long file is.
        for (const bool aside : {false, true}) {
            TestEnv t;
            t.document_limits.characters = 1000;
            t.document_limits.line = 100;
            if (aside)
                t.document_limits.built_aside_from = 0;
            Penwick w(false, t.env());
            const QString open = t.write_file("open.md", "# Open\n");
            QVERIFY(w._load_file(open));
            const QString big = t.write_file("big.md", bytes);

            const bool loaded = w._load_file(big);
            QCOMPARE(loaded, refusal.isEmpty());
            if (loaded) {
                QCOMPARE(w.current_file.value_or(QString()), big);
                QCOMPARE(t.prompts->count("warning"), 0);
                // The remaining checks describe a refusal: the open document, its file and its
                // clean state stay, and the reason appears both in the status bar and in a
                // warning.
                continue;
            }
            QCOMPARE(w.current_file.value_or(QString()), open);
            QCOMPARE(w.editor->toPlainText(), QString("# Open\n"));
            QVERIFY(!w.is_modified);
            QVERIFY2(message(w).startsWith("Error loading file: ") && message(w).contains(refusal),
                     qPrintable(message(w)));
            QCOMPARE(t.prompts->count("warning"), 1);
            QCOMPARE(t.prompts->last("warning")->title, QString("文書を開けません"));
            QVERIFY(t.prompts->last("warning")->text.contains(refusal));
            QCOMPARE(t.read_file("big.md"), bytes);
        }
    }

    void saving_round_trip_data()
    {
        QTest::addColumn<QByteArray>("on_disk");
        QTest::addColumn<QByteArray>("saved");
#ifdef Q_OS_WIN
        QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("BOM and CR LF") << QByteArray("\xef\xbb\xbf# T\r\nx") << QByteArray("\xef\xbb\xbf# T\r\nx");
#else
        QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArray("a\nb\n");
        // The line ends of the file are not remembered: it is saved with those of the platform,
        // here LF. A byte-order mark, in contrast, is kept if there was one.
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArray("a\nb\n");
        QTest::newRow("lone CR") << QByteArray("a\rb\r") << QByteArray("a\nb\n");
        QTest::newRow("BOM and CR LF") << QByteArray("\xef\xbb\xbf# T\r\nx") << QByteArray("\xef\xbb\xbf# T\nx");
#endif
        QTest::newRow("japanese, no BOM added") << QByteArray("日本語") << QByteArray("日本語");
        QTest::newRow("no-break space kept") << QByteArray("a\xc2\xa0" "b") << QByteArray("a\xc2\xa0" "b");
        // The editor's text has an ordinary line end in its place, so the separator does not come
        // back on saving. document_bytes supplies the line end of the platform.
        QTest::newRow("line separator as line end")
            << QByteArray("a\xe2\x80\xa8" "b") << document_bytes(QString("a\nb"));
    }
    void saving_round_trip()
    {
        QFETCH(QByteArray, on_disk);
        QFETCH(QByteArray, saved);
        TestEnv t;
        Penwick w(false, t.env());
        const QString path = t.write_file("doc.md", on_disk);
        QVERIFY(w._load_file(path));
        QVERIFY(settle(w));
        w.save_file();
        QCOMPARE(message(w), "Saved: " + path);
        QCOMPARE(t.read_file("doc.md"), saved);
        // A document that has a file is saved there without any dialog.
        QCOMPARE(t.prompts->asked.size(), 0);
        // Loading what was saved gives the same text back.
        const QString before = w.editor->toPlainText();
        QVERIFY(w._load_file(path));
        QCOMPARE(w.editor->toPlainText(), before);
    }

    void failed_save_changes_nothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("folder vanished") << "vanished";
        QTest::newRow("read-only folder") << "read-only";
    }
    void failed_save_changes_nothing()
    {
        QFETCH(QString, how);
        // Permission bits do not hold root back, so only this row is skipped; the vanished folder
        // fails for every user.
        if (how == "read-only" && geteuid() == 0)
            QSKIP("root writes into read-only folders");
        TestEnv t;
        Penwick w(false, t.env());
        const QString folder = t.path("sub");
        const QString path = t.write_file("sub/doc.md", "original\n");
        QVERIFY(w._load_file(path));
        QVERIFY(type_text(w, "more"));
        const QString title = w.windowTitle();
        if (how == "vanished")
            QVERIFY(QDir(folder).removeRecursively());
        else
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        w.save_file();
        // Restored before the checks, since one that fails leaves the slot and the temporary
        // folder could then not be cleared.
        if (how == "read-only")
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY2(message(w).startsWith("Error saving file: "), qPrintable(message(w)));
        QVERIFY(w.is_modified);
        // The title was taken after the edit, so this also proves that the mark for unsaved
        // changes is still there.
        QCOMPARE(w.windowTitle(), title);
        QCOMPARE(w.current_file.value_or(QString()), path);
        if (how == "vanished")
            QVERIFY(!QFile::exists(path));
        else
            QCOMPARE(t.read_file("sub/doc.md"), QByteArray("original\n"));
        QCOMPARE(w.editor->toPlainText(), QString("original\nmore"));
    }

    void failed_save_as_changes_nothing()
    {
        TestEnv t;
        Penwick w(false, t.env());
        const QString path = t.write_file("doc.md", "x");
        // Unlike a bare _load_file in these tests, this route is relied on to record
        // last_file_name, which is checked after the failure.
        w.open_file_from_path(path);
        QVERIFY(type_text(w, "y"));
        const QString title = w.windowTitle();
        // A regular file where a folder should be: fails for every user, root included.
        t.write_file("blocker", "not a folder");
        t.prompts->file_names.enqueue(t.path("blocker/new.md"));
        w.save_as_file();
        QVERIFY(message(w).startsWith("Error saving file: "));
        QCOMPARE(w.current_file.value_or(QString()), path);
        // Save As remembers the new name only once the write has succeeded; the Open dialog
        // remembers its choice even if the load fails.
        QCOMPARE(w.last_file_name, QString("doc.md"));
        QVERIFY(w.is_modified);
        QCOMPARE(w.windowTitle(), title);
        QCOMPARE(t.read_file("doc.md"), QByteArray("x"));
    }

    // The question before New (and Open, a drop, closing): what each answer does to the pending
    // action and to the text.
    void unsaved_changes_question_data()
    {
        QTest::addColumn<bool>("titled");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("save_as_target");   // for an untitled document; empty: cancelled
        QTest::addColumn<bool>("goes_on");
        QTest::addColumn<QByteArray>("on_disk");        // doc.md afterwards (titled) / the target (untitled)
        QTest::newRow("Yes, titled: saved, then new") << true << int(QMessageBox::Yes) << QString() << true
                                                      << QByteArray("old\nnew");
        QTest::newRow("No: not saved, then new") << true << int(QMessageBox::No) << QString() << true
                                                 << QByteArray("old\n");
        QTest::newRow("Cancel: nothing happens") << true << int(QMessageBox::Cancel) << QString() << false
                                                 << QByteArray("old\n");
        // NoButton is the answer when the box is closed without a choice. It must count as Cancel,
        // as going on would throw the text away.
        QTest::newRow("box closed: nothing happens") << true << int(QMessageBox::NoButton) << QString() << false
                                                     << QByteArray("old\n");
        QTest::newRow("Yes, untitled, saved as") << false << int(QMessageBox::Yes) << "saved.md" << true
                                                 << QByteArray("new");
        // Asked to save, the user cancelled the Save As dialog: the text is not thrown away.
        QTest::newRow("Yes, untitled, Save As cancelled") << false << int(QMessageBox::Yes) << QString() << false
                                                          << QByteArray();
        // "blocker" is a regular file, so nothing can be created below it. The failed write must
        // stop New just as a cancelled dialog does.
        QTest::newRow("Yes, untitled, Save As write fails") << false << int(QMessageBox::Yes) << "blocker/x.md"
                                                            << false << QByteArray();
    }
    void unsaved_changes_question()
    {
        QFETCH(bool, titled);
        QFETCH(int, answer);
        QFETCH(QString, save_as_target);
        QFETCH(bool, goes_on);
        QFETCH(QByteArray, on_disk);
        TestEnv t;
        t.write_file("blocker", "a file, not a folder");
        Penwick w(false, t.env());
        if (titled)
            QVERIFY(w._load_file(t.write_file("doc.md", "old\n")));
        QVERIFY(type_text(w, "new"));
        const QString text = w.editor->toPlainText();
        // Queued beforehand because new_file asks and acts on the answer within the one call.
        t.prompts->answers.enqueue(QMessageBox::StandardButton(answer));
        if (!save_as_target.isEmpty())
            t.prompts->file_names.enqueue(t.path(save_as_target));

        w.new_file();
        QCOMPARE(t.prompts->count("question"), 1);
        QCOMPARE(t.prompts->last("question")->title, QString("保存確認"));
        QCOMPARE(t.prompts->last("question")->text, QString("編集されています。保存しますか？"));
        // Only an untitled document answered with Yes needs the Save As dialog; a titled one is
        // written to its own file.
        QCOMPARE(t.prompts->count("save"), !titled && answer == QMessageBox::Yes ? 1 : 0);
        if (goes_on) {
            QCOMPARE(w.editor->toPlainText(), QString());
            QVERIFY(!w.current_file);
            QVERIFY(!w.is_modified);
        } else {
            // The typed text is still there and still marked, so the user can try again.
            QCOMPARE(w.editor->toPlainText(), text);
            QVERIFY(w.is_modified);
        }
        if (titled)
            QCOMPARE(t.read_file("doc.md"), on_disk);
        else if (!save_as_target.isEmpty())
            QCOMPARE(t.read_file(save_as_target), on_disk);
    }

    void a_clean_document_is_never_asked_about()
    {
        TestEnv t;
        Penwick w(false, t.env());
        const QString a = t.write_file("a.md", "a");
        const QString b = t.write_file("b.md", "b");
        QVERIFY(w._load_file(a));
        QVERIFY(settle(w));
        // Together with the Open dialog and New below, this covers three ways of leaving an
        // unmodified document. No answer is queued for any of them.
        w.open_file_from_path(b);
        t.prompts->file_names.enqueue(a);
        w.open_file();
        w.new_file();
        QCOMPARE(t.prompts->count("question"), 0);
        QCOMPARE(w.editor->toPlainText(), QString());
    }

    void new_file_resets_the_document()
    {
        TestEnv t;
        Penwick w(false, t.env());
        const QString path = t.write_file("docs/a.md", "# A\n");
        t.prompts->file_names.enqueue(path);
        w.open_file();
        QVERIFY(settle(w));
        QVERIFY(type_text(w, "x"));
        t.prompts->answers.enqueue(QMessageBox::No);
        w.new_file();
        QCOMPARE(message(w), QString("New file created"));
        QCOMPARE(w.editor->toPlainText(), QString());
        QCOMPARE(w.markdown_content, QString());
        QVERIFY(!w.current_file);
        QVERIFY(!w.is_modified);
        QVERIFY(!w._suppress_modify_flag);
        QVERIFY(w.windowTitle().endsWith(" - Untitled"));
        QVERIFY(w.last_file_name.isEmpty());
        // New forgets the name but keeps the folder, so the next dialog starts where the user was
        // working.
        QCOMPARE(w.last_file_path, t.path("docs"));
        // Emptying the editor is a change of text too; the refresh that follows must not mark the
        // new document as modified.
        QVERIFY(settle(w));
        QVERIFY(!w.is_modified);

        // Save As then proposes a time-stamped name in the remembered folder.
        QVERIFY(type_text(w, "fresh"));
        // Without a current file, Save turns into Save As. No file name is queued, so the dialog
        // counts as cancelled.
        w.save_file();
        QCOMPARE(t.prompts->last("save")->title, QString("Save Markdown File"));
        const QString proposed = t.prompts->last("save")->text;
        QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(t.path("docs")) + "/\\d{8}_\\d{6}\\.md$")
                     .match(proposed)
                     .hasMatch(),
                 qPrintable(proposed));
        QVERIFY(w.is_modified);   // cancelled
    }

    void save_as_proposal_without_remembered_folder_is_a_bare_name()
    {
        TestEnv t;
        Penwick w(false, t.env());
        QVERIFY(QRegularExpression("^\\d{8}_\\d{6}\\.md$").match(w.get_save_as_default_path()).hasMatch());
        QVERIFY(QRegularExpression("^\\d{8}_\\d{6}$").match(w.get_timestamp_filename()).hasMatch());
        QVERIFY(QRegularExpression("^\\d{8}_\\d{6}\\.pdf$").match(w.get_timestamp_filename("pdf")).hasMatch());
        // The file need not exist: the path is only taken apart into folder and name, which the
        // proposal joins again.
        w.remember_file_info(t.path("x/notes.md"));
        QCOMPARE(w.get_save_as_default_path(), t.path("x/notes.md"));
    }

    void save_as_retitles_and_later_saves_follow()
    {
        TestEnv t;
        Penwick w(false, t.env());
        const QString first = t.write_file("first.md", "one\n");
        QVERIFY(w._load_file(first));
        // Called by hand because this test goes straight to _load_file, and the proposal checked
        // below is built from the remembered folder and name.
        w.remember_file_info(first);
        QVERIFY(type_text(w, "two"));

        const QString second = t.path("second.md");
        t.prompts->file_names.enqueue(second);
        w.save_as_file();
        QCOMPARE(t.prompts->last("save")->text, first);   // the document's own name is proposed
        QCOMPARE(message(w), "Saved as: " + second);
        QCOMPARE(w.current_file.value_or(QString()), second);
        QCOMPARE(w.last_file_name, QString("second.md"));
        QVERIFY(!w.is_modified);
        QVERIFY(w.windowTitle().endsWith(" - second.md"));
        QCOMPARE(t.read_file("second.md"), QByteArray("one\ntwo"));

        QVERIFY(type_text(w, "!"));
        w.save_file();
        // Still the one dialog from Save As: the second save went to second.md without asking, and
        // first.md keeps its old content.
        QCOMPARE(t.prompts->count("save"), 1);
        QCOMPARE(t.read_file("second.md"), QByteArray("one\ntwo!"));
        QCOMPARE(t.read_file("first.md"), QByteArray("one\n"));

        // A cancelled Save As changes nothing.
        QVERIFY(type_text(w, "?"));
        w.save_as_file();
        QCOMPARE(w.current_file.value_or(QString()), second);
        QVERIFY(w.is_modified);
    }

    void the_startup_readme_is_saved_in_place()
    {
        TestEnv t;
        // CR LF line ends and a no-break space: neither may count as an edit after start-up.
        t.write_file("README.md", "# Read\xc2\xa0me\r\n");
        // With true as first argument the window opens README.md from the test's folder by itself;
        // the other tests pass false and start empty.
        Penwick w(true, t.env());
        QVERIFY(settle(w));
        QVERIFY(!w.is_modified);
        QVERIFY(type_text(w, "more"));
        w.save_file();
        QCOMPARE(t.prompts->count("save"), 0);
        // document_bytes("\n") is the line end of the platform, so the expected bytes have CR LF
        // on Windows and LF elsewhere, with the no-break space kept on both.
        QCOMPARE(t.read_file("README.md"), QByteArray("# Read\xc2\xa0me\r\nmore").replace("\r\n", document_bytes("\n")));
        QVERIFY(!w.is_modified);
        QVERIFY(w.windowTitle().endsWith(" - README.md"));
    }

    void saving_within_the_refresh_delay_is_marked_again()
    {
        TestEnv t;
        Penwick w(false, t.env());
        const QString path = t.write_file("doc.md", "a");
        QVERIFY(w._load_file(path));
        QVERIFY(settle(w));
        w.editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(w.editor, "b");
        // Saved straight after the key, without settle. The file still gets "ab", so the save must
        // take its text from the editor and not wait for the refresh.
        w.save_file();
        QVERIFY(!w.is_modified);
        QCOMPARE(t.read_file("doc.md"), QByteArray("ab"));
        // The pending refresh has not taken "ab" yet; when it does, the document counts as changed.
        QTRY_VERIFY(w.is_modified);
        QVERIFY(w.windowTitle().endsWith(" - doc.md *"));
    }

    void open_dialog_accepts_any_file()
    {
        TestEnv t;
        Penwick w(false, t.env());
        const QString page = t.write_file("web/page.html", "<p>hi</p>");
        // open_file_from_path refuses an .html name, as the table further down shows; a file
        // picked in the dialog is not put to that test.
        t.prompts->file_names.enqueue(page);
        w.open_file();
        QCOMPARE(t.prompts->last("open")->title, QString("Open Markdown File"));
        QCOMPARE(t.prompts->last("open")->text, QString());
        QCOMPARE(w.editor->toPlainText(), QString("<p>hi</p>"));
        QCOMPARE(w.last_file_path, t.path("web"));
        QCOMPARE(w.last_file_name, QString("page.html"));
        QVERIFY(w.windowTitle().endsWith(" - page.html"));

        // The next dialog starts in the remembered folder; cancelling it changes nothing.
        w.open_file();
        QCOMPARE(t.prompts->last("open")->text, t.path("web"));
        QCOMPARE(w.current_file.value_or(QString()), page);
        QCOMPARE(w.editor->toPlainText(), QString("<p>hi</p>"));
    }

    void opening_from_a_path_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("upper-case .MD") << "NOTES.MD" << true;
        QTest::newRow(".markdown") << "n.markdown" << true;
        QTest::newRow("no extension, text") << "NOTES" << true;
        QTest::newRow(".html") << "page.html" << false;
        QTest::newRow(".csv") << "t.csv" << false;
        // An empty name stands for a path that was not written. It has a listed extension, so only
        // the missing file can get it refused.
        QTest::newRow("missing") << "" << false;
    }
    void opening_from_a_path()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        TestEnv t;
        Penwick w(false, t.env());
        const QString before = t.write_file("before.md", "before");
        QVERIFY(w._load_file(before));
        const QString path = name.isEmpty() ? t.path("gone.md") : t.write_file("in/" + name, "dropped\n");
        w.open_file_from_path(path);
        if (accepted) {
            // The document open before is unmodified, so an accepted file replaces it without a
            // question or a warning.
            QCOMPARE(t.prompts->asked.size(), 0);
            QCOMPARE(w.editor->toPlainText(), QString("dropped\n"));
            QCOMPARE(w.current_file.value_or(QString()), path);
            QCOMPARE(w.last_file_name, name);
            QVERIFY(w.windowTitle().endsWith(" - " + name));
        } else {
            QCOMPARE(t.prompts->count("warning"), 1);
            QCOMPARE(t.prompts->last("warning")->title, QString("Invalid File"));
            QCOMPARE(t.prompts->last("warning")->text,
                     QString("Please drop a text file (.txt, .md, .markdown) or any readable text file."));
            QCOMPARE(w.editor->toPlainText(), QString("before"));
            QCOMPARE(w.current_file.value_or(QString()), before);
        }
    }

    void a_cancelled_question_comes_before_the_validity_test()
    {
        TestEnv t;
        Penwick w(false, t.env());
        QVERIFY(type_text(w, "unsaved"));
        // This name would draw the warning for an invalid file. No answer is queued, which counts
        // as a cancelled question, and the warning must then not appear at all.
        w.open_file_from_path(t.write_file("page.html", "x"));
        QCOMPARE(t.prompts->count("question"), 1);
        QCOMPARE(t.prompts->count("warning"), 0);
        QCOMPARE(w.editor->toPlainText(), QString("unsaved"));
    }

    void opened_document_gets_focus_and_caret_at_start()
    {
        TestEnv t;
        Penwick w(false, t.env());
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Moves the focus away first, so that finding it in the editor later is the work of the
        // opening and not the state at start.
        w.preview->setFocus();
        QTRY_VERIFY(w.preview->hasFocus());
        w.open_file_from_path(t.write_file("doc.md", "line one\nline two\n"));
        // Pushes the caret to the end right after the open. Only a step that runs later, from the
        // event loop, can bring it back to 0, hence the QTRY checks.
        w.editor->moveCursor(QTextCursor::End);
        QTRY_VERIFY(w.editor->hasFocus());
        QTRY_COMPARE(w.editor->textCursor().position(), 0);
    }

    void startup_file()
    {
        TestEnv t;
        // The row for .csv above is refused when opened from a path; the start-up route takes the
        // same kind of file.
        const QString good = t.write_file("start/doc.csv", "a,b\r\n1,2\r\n");
        Penwick w(false, t.env());
        // Any extension will do for the file named on the command line.
        w.open_startup_file(good);
        QCOMPARE(w.editor->toPlainText(), QString("a,b\n1,2\n"));
        QCOMPARE(w.current_file.value_or(QString()), good);
        QCOMPARE(w.last_file_path, t.path("start"));
        QCOMPARE(w.last_file_name, QString("doc.csv"));
        QVERIFY(w.windowTitle().endsWith(" - doc.csv"));
        QVERIFY(settle(w));
        QVERIFY(!w.is_modified);

        Penwick w2(false, t.env());
        const QString bad = t.write_file("start/sjis.md", "\x93\xfa\x96\x7b");
        w2.open_startup_file(bad);
        QVERIFY(w2.editor->toPlainText().isEmpty());
        QVERIFY(!w2.current_file);
        QVERIFY(message(w2).startsWith("Error loading file: "));
        // The failed file is remembered by name, yet the title stays Untitled, unlike after a
        // failed load through the Open dialog.
        QCOMPARE(w2.last_file_name, QString("sjis.md"));
        QVERIFY(w2.windowTitle().endsWith(" - Untitled"));
    }
};

// Widgets need the QApplication that QTEST_MAIN creates here; QTEST_GUILESS_MAIN makes only a
// QCoreApplication.
QTEST_MAIN(TestDocumentLifecycle)
#include "tst_document_lifecycle.moc"
