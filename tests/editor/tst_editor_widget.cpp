#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "editor/editor_text_layout.h"
#include "preview/preview_browser.h"
#include "support/editor_drops.h"
#include "support/marked_text.h"
#include "support/test_env.h"
#include "support/test_window.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <functional>
#include <QFileInfo>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>

namespace {

// "tab", "ctrl+tab", "backtab", "bs", "ret", "shift+ret", "enter", separated by spaces.
void press(QWidget *target, const QString &keys)
{
    // Empty parts are skipped, so extra spaces between key names do no harm. An unknown name ends
    // the run with qFatal, so a slip in a table cannot pass as a key that did nothing.
    for (const QString &key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (key == QLatin1String("tab"))
            QTest::keyClick(target, Qt::Key_Tab);
        else if (key == QLatin1String("ctrl+tab"))
            QTest::keyClick(target, Qt::Key_Tab, Qt::ControlModifier);
        else if (key == QLatin1String("backtab"))
            QTest::keyClick(target, Qt::Key_Backtab, Qt::ShiftModifier);
        else if (key == QLatin1String("bs"))
            QTest::keyClick(target, Qt::Key_Backspace);
        else if (key == QLatin1String("ret"))
            QTest::keyClick(target, Qt::Key_Return);
        else if (key == QLatin1String("shift+ret"))
            QTest::keyClick(target, Qt::Key_Return, Qt::ShiftModifier);
        else if (key == QLatin1String("enter"))
            QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        else
            qFatal("unknown key %s", qPrintable(key));
    }
}

// Gives the delay that was set, not the time left, so the result does not depend on how fast the
// test runs. No pending job gives -1, which matches neither of the delays in the table.
int pending_refresh_delay(const Penwick &w)
{
    return w._pending_preview_job ? w._pending_preview_job->interval() : -1;
}

} // namespace

class TestEditorWidget : public QObject
{
    Q_OBJECT

    // A shown, active window: Shift+Tab is a window shortcut and needs it.
    std::unique_ptr<Penwick> make_window(TestEnv &t)
    {
        return window_with_text(t, QString(), {.active = true});
    }

    // A document in t/doc with resources/a.png (and any further files) beside it.
    void open_document_with_images(TestEnv &t, Penwick &w, const QStringList &images = {QStringLiteral("a.png")})
    {
        // Images go into resources beside the document, so that a reference such as
        // resources/a.png resolves against the document's folder.
        for (const QString &image : images)
            t.write_file(QStringLiteral("doc/resources/") + image, "image bytes");
        // Only the path is set; the file is not loaded. The tests put their text in afterwards
        // with load_text.
        w.current_file = t.write_file(QStringLiteral("doc/a.md"), "");
    }

    // Replaces the text the way a load does, so that the replacement itself is never checked.
    void load_text(Penwick &w, const QString &text)
    {
        // The flag covers just this one replacement. Left on, it would also exempt the edit that
        // the test is about to make.
        w._suppress_modify_flag = true;
        w.editor->setPlainText(text);
        w._suppress_modify_flag = false;
    }

    // The first setPosition places the anchor and the second drags the other end, so from and to
    // may be in either order. Equal values give a plain caret.
    void select(QTextEdit *editor, int from, int to)
    {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    }

private slots:
    // The last column tells the two kinds of key apart. Keys that the editor's own rules handle
    // leave a refresh with a 50 ms delay, even if the text stayed the same; ordinary editing
    // leaves one with 220 ms.
    void keys_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("refresh");  // the delay of the refresh left pending
        QTest::newRow("tab at column 6") << "abcdef‸" << "tab" << "abcdef  ‸" << 50;
        QTest::newRow("tab on an indented item") << "  - item‸" << "tab" << "      - item‸" << 50;
        QTest::newRow("tab over an item and text")
            << "«- a\ntext»" << "tab" << "«    - a\ntext»" << 50;
        QTest::newRow("tab over plain lines asks a refresh anyway")
            << "o«ne\ntwo\nthr»ee" << "tab" << "o«ne\ntwo\nthr»ee" << 50;
        QTest::newRow("ctrl+tab is tab") << "ab‸" << "ctrl+tab" << "ab  ‸" << 50;
        QTest::newRow("shift+tab on six spaces") << "      ‸x" << "backtab" << "  ‸x" << 50;
        QTest::newRow("shift+tab on three spaces") << "   ‸x" << "backtab" << "   ‸x" << 50;
        QTest::newRow("shift+tab on a backward selection")
            << "»    a\n    b«" << "backtab" << "»a\nb«" << 50;
        // This row and the next two follow one run of six spaces: it shrinks to five, then to
        // four, and the third key removes those four together.
        QTest::newRow("backspace after six") << "      ‸" << "bs" << "     ‸" << 50;
        QTest::newRow("then after five") << "      ‸" << "bs bs" << "    ‸" << 50;
        QTest::newRow("then four at once") << "      ‸" << "bs bs bs" << "‸" << 50;
        QTest::newRow("run of spaces after text") << "ab    ‸" << "bs" << "ab‸" << 50;
        // Two spaces are too short a run for the rule, so Qt's own Backspace handles the key,
        // which shows in the longer delay.
        QTest::newRow("ordinary backspace") << "ab  ‸" << "bs" << "ab ‸" << 220;
        QTest::newRow("backspace deletes a selection") << "a«bc    »" << "bs" << "a‸" << 220;
        QTest::newRow("return continues an indented dash item")
            << "   - x‸" << "ret" << "   - x\n   - ‸" << 50;
        QTest::newRow("return after ten only breaks") << "10. x‸" << "ret" << "10. x\n‸" << 50;
        QTest::newRow("return keeps code indentation") << "    code‸" << "ret" << "    code\n    ‸" << 50;
        QTest::newRow("enter continues a numbered item") << "1. a‸" << "enter" << "1. a\n1. ‸" << 50;
        QTest::newRow("empty items go on") << "- ‸" << "ret ret" << "- \n- \n- ‸" << 50;
        QTest::newRow("shift+return is return") << "- a«bc»" << "shift+ret" << "- a\n- ‸" << 50;
        QTest::newRow("return before the dash") << "‸- item" << "ret" << "\n- ‸- item" << 50;
    }
    void keys()
    {
        QFETCH(QString, before);
        QFETCH(QString, keys);
        QFETCH(QString, after);
        QFETCH(int, refresh);
        TestEnv t;
        auto w = make_window(t);
        set_marked(w->editor, before);
        press(w->editor, keys);
        QCOMPARE(marked(w->editor), after);
        // Read straight after the keys, while the refresh they asked for is still pending.
        QCOMPARE(pending_refresh_delay(*w), refresh);
        // Tab and indentation insert spaces, so no row may leave a tab character behind.
        QVERIFY(!w->editor->toPlainText().contains(QLatin1Char('\t')));
    }

    void shift_tab_acts_on_the_editor_while_another_widget_has_the_focus()
    {
        TestEnv t;
        auto w = make_window(t);
        set_marked(w->editor, QStringLiteral("x\n        a‸"));
        w->preview->setFocus();
        // Waits until the focus has really moved; otherwise the test could pass with the editor
        // still holding it.
        QTRY_VERIFY(w->preview->hasFocus());
        // The key goes to the preview, yet the editor's line must lose four of its eight spaces.
        // That works because the shortcut belongs to the window and not just to the widget with
        // the focus.
        press(w->preview, QStringLiteral("backtab"));
        QCOMPARE(marked(w->editor), QStringLiteral("x\n    a‸"));
        QCOMPARE(w->editor->shift_tab_shortcut->key(), QKeySequence(QStringLiteral("Shift+Tab")));
    }

    // Three lines are changed at three places. A single undo must take them all back, so the
    // changes have to form one edit block.
    void an_indentation_is_undone_in_one_step()
    {
        TestEnv t;
        auto w = make_window(t);
        set_marked(w->editor, QStringLiteral("«- a\n- b\n- c»"));
        press(w->editor, QStringLiteral("tab"));
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("    - a\n    - b\n    - c"));
        w->editor->undo();
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("- a\n- b\n- c"));
    }

    // The answer column holds an int, and the test turns it back into a button.
    void deleting_a_reference_offers_its_file_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("no keeps the file") << int(QMessageBox::No);
        QTest::newRow("yes deletes it") << int(QMessageBox::Yes);
    }
    void deleting_a_reference_offers_its_file()
    {
        QFETCH(int, answer);
        TestEnv t;
        auto w = make_window(t);
        open_document_with_images(t, *w);
        load_text(*w, QStringLiteral("x\n![a](resources/a.png)\ny"));
        // Queued first, since the question is asked while the key press is being handled.
        t.prompts->answers.enqueue(QMessageBox::StandardButton(answer));
        ConsoleCapture console;

        // "x" and its line break take 2 characters and the reference is 21 long, so 2 to 23 is
        // exactly the reference without the break after it.
        select(w->editor, 2, 23);
        press(w->editor, QStringLiteral("bs"));

        QCOMPARE(w->editor->toPlainText(), QStringLiteral("x\n\ny"));
        QCOMPARE(t.prompts->count(QStringLiteral("question")), 1);
        QCOMPARE(t.prompts->last(QStringLiteral("question"))->title, QStringLiteral("画像ファイルの削除"));
        QCOMPARE(t.prompts->last(QStringLiteral("question"))->text, QStringLiteral("画像ファイル 'a.png' を削除しますか？"));
        const bool deleted = answer == QMessageBox::Yes;
        // Checks the disk in both cases: the file must survive a No just as surely as it must go
        // after a Yes.
        QCOMPARE(QFileInfo::exists(t.path(QStringLiteral("doc/resources/a.png"))), !deleted);
        QCOMPARE(console.contains(QStringLiteral("Deleted image file")), deleted);
    }

    // Two deletions that must stay silent: one damages a reference without removing it whole, the
    // other removes a whole reference whose file does not exist.
    void deletions_that_remove_no_whole_reference_ask_nothing()
    {
        TestEnv t;
        auto w = make_window(t);
        open_document_with_images(t, *w);
        load_text(*w, QStringLiteral("![a](resources/a.png) ![b](resources/missing.png)"));
        // The closing parenthesis alone.
        select(w->editor, 21, 21);
        press(w->editor, QStringLiteral("bs"));
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("![a](resources/a.png ![b](resources/missing.png)"));
        // A whole reference to a file that does not exist.
        QTextCursor cursor = w->editor->textCursor();
        cursor.movePosition(QTextCursor::End);
        // ![b](resources/missing.png) is 27 characters long, so the selection from the end covers
        // that reference and nothing before it.
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, 27);
        cursor.removeSelectedText();
        QCOMPARE(t.prompts->count(QStringLiteral("question")), 0);
        QVERIFY(QFileInfo::exists(t.path(QStringLiteral("doc/resources/a.png"))));
    }

    // Replacing the text by a load drops references too, but the writer deleted nothing. The
    // second half shows that checking resumes with the next real edit.
    void loading_and_new_never_ask()
    {
        TestEnv t;
        auto w = make_window(t);
        open_document_with_images(t, *w);
        load_text(*w, QStringLiteral("![a](resources/a.png)\n"));
        load_text(*w, QStringLiteral("other document"));
        load_text(*w, QString());
        QCOMPARE(t.prompts->count(QStringLiteral("question")), 0);
        // The first edit after a load compares with the loaded text.
        load_text(*w, QStringLiteral("![a](resources/a.png)\n"));
        // A load skips the question but still updates the kept text. Without that, the cut below
        // would be compared with the document before the load.
        QCOMPARE(w->editor->previous_text, QStringLiteral("![a](resources/a.png)\n"));
        w->editor->selectAll();
        w->editor->cut();
        QCOMPARE(t.prompts->count(QStringLiteral("question")), 1);
    }

    // The question depends on the change in the text and not on the command behind it, so quite
    // different commands are tried.
    void every_way_of_removing_a_reference_asks_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cut") << "cut";
        QTest::newRow("undo of its insertion") << "undo";
        QTest::newRow("one of two references to the file") << "twice";
        QTest::newRow("quoted path") << "quoted";
    }
    void every_way_of_removing_a_reference_asks()
    {
        QFETCH(QString, how);
        TestEnv t;
        auto w = make_window(t);
        open_document_with_images(t, *w, {QStringLiteral("a.png"), QStringLiteral("my pic.png")});
        t.prompts->answers.enqueue(QMessageBox::No);
        QString expected = QStringLiteral("a.png");
        if (how == QLatin1String("cut")) {
            load_text(*w, QStringLiteral("see ![a](resources/a.png) here"));
            // "see " takes 4 characters and the reference 21, hence 4 to 25.
            select(w->editor, 4, 25);
            w->editor->cut();
        } else if (how == QLatin1String("undo")) {
            load_text(*w, QStringLiteral("text "));
            w->editor->moveCursor(QTextCursor::End);
            w->editor->textCursor().insertText(QStringLiteral("![a](resources/a.png)"));
            // Inserting a reference removes nothing, so the single question counted at the end
            // must come from the undo.
            QCOMPARE(t.prompts->count(QStringLiteral("question")), 0);
            w->editor->undo();
            QCOMPARE(w->editor->toPlainText(), QStringLiteral("text "));
        } else if (how == QLatin1String("twice")) {
            load_text(*w, QStringLiteral("![a](resources/a.png)\n![again](resources/a.png)"));
            // Only the first of the two references goes. The question is asked although the second
            // still names the same file.
            select(w->editor, 0, 21);
            w->editor->textCursor().removeSelectedText();
        } else {
            // The path contains a space and stands in quotes; the question must show the file's
            // name without them.
            load_text(*w, QStringLiteral("![my pic](\"resources/my pic.png\")"));
            w->editor->selectAll();
            w->editor->textCursor().removeSelectedText();
            expected = QStringLiteral("my pic.png");
        }
        QCOMPARE(t.prompts->count(QStringLiteral("question")), 1);
        // The name is looked for together with its apostrophes, so a longer name that merely ends
        // in the same letters would not match.
        QVERIFY2(t.prompts->last(QStringLiteral("question"))->text.contains(QLatin1Char('\'') + expected + QLatin1Char('\'')),
                 qPrintable(t.prompts->last(QStringLiteral("question"))->text));
    }

    // The references in one deletion are gathered into a single question, in the order of the text
    // and with repeats, so a.png is listed twice. One Yes covers the whole list.
    void two_references_in_one_deletion_ask_once()
    {
        TestEnv t;
        auto w = make_window(t);
        open_document_with_images(t, *w, {QStringLiteral("a.png"), QStringLiteral("b.png")});
        load_text(*w, QStringLiteral("![a](resources/a.png) and ![b](resources/b.png) and ![a](resources/a.png)"));
        t.prompts->answers.enqueue(QMessageBox::Yes);
        ConsoleCapture console;
        w->editor->selectAll();
        w->editor->textCursor().removeSelectedText();
        QCOMPARE(t.prompts->count(QStringLiteral("question")), 1);
        QCOMPARE(t.prompts->last(QStringLiteral("question"))->text,
                 QStringLiteral("以下の画像ファイルを削除しますか？\n\n  - a.png\n  - b.png\n  - a.png"));
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("doc/resources/a.png"))));
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("doc/resources/b.png"))));
        // The second listing of a.png found it gone: no failure reported.
        QVERIFY(!console.contains(QStringLiteral("Failed to delete")));
    }

    // The window has no current file, so the relative path cannot start from a document's folder.
    // The image lies directly below the TestEnv's path, and its disappearance shows where the
    // reference was resolved.
    void references_resolve_against_the_app_dir_without_a_document()
    {
        TestEnv t;
        auto w = make_window(t);
        t.write_file(QStringLiteral("resources/a.png"), "x");
        load_text(*w, QStringLiteral("![a](resources/a.png)"));
        t.prompts->answers.enqueue(QMessageBox::Yes);
        w->editor->selectAll();
        w->editor->cut();
        QCOMPARE(t.prompts->count(QStringLiteral("question")), 1);
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("resources/a.png"))));
    }

    // The first URL alone decides. A local file followed by a web address is accepted, while the
    // same pair the other way round is refused, as is dragged text without URLs.
    void drags_are_taken_only_with_a_local_file_first()
    {
        TestEnv t;
        auto w = make_window(t);
        const QUrl local = QUrl::fromLocalFile(t.path(QStringLiteral("a.md")));
        QVERIFY(drag_enter_urls(w->editor, {local}));
        QVERIFY(drag_enter_urls(w->editor, {local, QUrl(QStringLiteral("https://example.com/x.png"))}));
        QVERIFY(!drag_enter_urls(w->editor, {QUrl(QStringLiteral("https://example.com/x.png")), local}));
        QVERIFY(!drag_enter_urls(w->editor, {}, QStringLiteral("plain dragged text")));

        set_marked(w->editor, QStringLiteral("abc‸"));
        // A refused drop must leave both the text and the caret as they were.
        QVERIFY(!drop_urls(w->editor, {QUrl(QStringLiteral("https://example.com/x.png"))}));
        QCOMPARE(marked(w->editor), QStringLiteral("abc‸"));
    }

    void other_files_are_opened_and_only_the_first_counts()
    {
        TestEnv t;
        auto w = make_window(t);
        const QString notes = t.write_file(QStringLiteral("notes.md"), "# Notes\n");
        const QString image = t.write_file(QStringLiteral("a.png"), "x");
        set_marked(w->editor, QStringLiteral("abc‸"));
        ConsoleCapture console;
        // The order matters: an image in first place would bring up the dialog on how to insert
        // it, as the next test shows.
        QVERIFY(drop_urls(w->editor, {QUrl::fromLocalFile(notes), QUrl::fromLocalFile(image)}));
        // The image after it was disregarded: no dialog is up.
        QVERIFY(!QApplication::activeModalWidget());
        // The document operation took it: it loads the file, or, while it is still pending, says so.
        QVERIFY(w->current_file == notes);
    }

    // The dialog has to appear for the drop point, not for the old caret. Cancelling it then shows
    // the caret's new place without any inserted text in the way.
    void dropping_an_image_asks_at_the_drop_point()
    {
        TestEnv t;
        auto w = make_window(t);
        // The suffix is in capitals on purpose, so recognising an image must not depend on case.
        const QString photo = t.write_file(QStringLiteral("pics/photo.JPG"), "x");
        set_marked(w->editor, QStringLiteral("first line\nsecond line‸"));
        // Puts the focus elsewhere first, so that its return to the editor after the drop can be
        // seen.
        w->preview->setFocus();
        // Prepared before the drop, because the dialog opens within it. The false makes the helper
        // cancel instead of accept.
        auto answer = answer_image_dialog(QStringLiteral("link"), QStringLiteral("100%"), false);
        // Position 14 is 11 for "first line" and its break plus 3 for "sec". The second URL is
        // there to be ignored.
        QVERIFY(drop_urls(w->editor, {QUrl::fromLocalFile(photo), QUrl::fromLocalFile(t.path("x.md"))},
                          point_of_position(w->editor, 14)));
        QVERIFY(answer->seen);
        QCOMPARE(answer->image_path, photo);
        QCOMPARE(answer->title, QStringLiteral("画像の挿入方法を選択"));
        // Cancelled: nothing inserted, the caret stays where the image was dropped.
        QCOMPARE(marked(w->editor), QStringLiteral("first line\nsec‸ond line"));
        // The editor takes the focus back and shows its caret again.
        QTRY_COMPARE(w->focusWidget(), static_cast<QWidget *>(w->editor));
        // Retried, as the caret's width comes back a little later than the focus.
        QTRY_COMPARE(w->editor->cursorWidth(), 2);
    }

    // The repaint is forced by setting the caret's width to 0 and putting it back to 2 shortly
    // after. The selection must come through both steps unchanged.
    void caret_repaint_keeps_the_cursor()
    {
        TestEnv t;
        auto w = make_window(t);
        set_marked(w->editor, QStringLiteral("ab«cd»ef"));
        w->editor->_force_cursor_update();
        // Has to be checked before events are processed again, since the width is restored from
        // the event loop.
        QCOMPARE(w->editor->cursorWidth(), 0);
        QCOMPARE(marked(w->editor), QStringLiteral("ab«cd»ef"));
        QTRY_COMPARE(w->editor->cursorWidth(), 2);
    }

    void restoring_the_caret_after_a_load()
    {
        TestEnv t;
        auto w = make_window(t);
        set_marked(w->editor, QStringLiteral("ab\ncd‸"));
        w->preview->setFocus();
        // Spoils the caret's width and the style sheet by hand, so that the checks below can only
        // succeed if restore_cursor_state() sets them again.
        w->editor->setCursorWidth(0);
        w->editor->setStyleSheet(QString());
        w->editor->restore_cursor_state();
        // The caret goes from the end of the text to its start, while the text itself stays.
        QCOMPARE(marked(w->editor), QStringLiteral("‸ab\ncd"));
        QCOMPARE(w->editor->cursorWidth(), 2);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->editor));
        QVERIFY(!w->editor->styleSheet().contains(QStringLiteral("caret-color")));
        QVERIFY(w->editor->styleSheet().contains(QStringLiteral("#0078d4")));
        QCOMPARE(w->editor->viewport()->cursor().shape(), Qt::IBeamCursor);
        // The selection keeps its colour when the focus is elsewhere.
        w->preview->setFocus();
        // The same blue as #0078d4 in the style sheet, here read from the palette's inactive
        // group, which is used while another widget has the focus.
        QCOMPARE(w->editor->palette().color(QPalette::Inactive, QPalette::Highlight), QColor(0x00, 0x78, 0xd4));
    }

    // The kept copy of the text is updated change by change; every kind of edit must leave it
    // equal to the text itself, or the deletion check, the find bar and the counts would read
    // something else than the user sees.
    void the_kept_text_follows_every_kind_of_edit()
    {
        TestEnv t;
        auto w = make_window(t);
        DragDropTextEdit *e = w->editor;
        // Compares the copy with a fresh toPlainText(), so any drift shows, whichever edit caused
        // it.
        const auto same = [e] { return e->previous_text == e->toPlainText(); };
        // Without an anchor this just moves the caret. With one, the anchor is placed first and
        // the position dragged away from it; -1 can serve as "none" because positions start at 0.
        const auto at = [e](int position, int anchor = -1) {
            QTextCursor c = e->textCursor();
            c.setPosition(anchor < 0 ? position : anchor);
            c.setPosition(position, anchor < 0 ? QTextCursor::MoveAnchor : QTextCursor::KeepAnchor);
            e->setTextCursor(c);
        };
        e->setPlainText(QStringLiteral("# Title\n\n- one\n- two\n"));
        QVERIFY(same());
        struct Step
        {
            const char *name;
            std::function<void()> edit;
        };
        // The steps run in this order on one document, and each starts from the text the one
        // before it left. Inserting or moving a step changes what the fixed positions further down
        // refer to.
        const QList<Step> steps = {
            {"typing", [&] { at(7); QTest::keyClicks(e, QStringLiteral(" more")); }},
            {"return continues the list", [&] { at(int(e->toPlainText().indexOf(QStringLiteral("two")) + 3)); press(e, QStringLiteral("ret")); }},
            {"backspace across a line", [&] { at(9); press(e, QStringLiteral("bs bs")); }},
            {"typing over a selection of lines", [&] { at(2, 12); QTest::keyClicks(e, QStringLiteral("x")); }},
            {"tab indents every selected line", [&] { e->selectAll(); press(e, QStringLiteral("tab")); }},
            {"shift+tab", [&] { e->selectAll(); press(e, QStringLiteral("backtab")); }},
            {"pasted lines with CR LF", [&] { at(0); e->insertPlainText(QStringLiteral("a\r\nb\rc\n")); }},
            {"no-break space and line separator",
             [&] { at(1); e->textCursor().insertText(QString(QChar::Nbsp) + QChar::LineSeparator + QStringLiteral("日本語")); }},
            {"undo", [&] { e->undo(); }},
            {"undo again", [&] { e->undo(); }},
            {"redo", [&] { e->redo(); }},
            {"edit block of scattered changes", [&] {
                 // Changes at both ends of the text within one edit block. The document may report
                 // them as one range that covers more than what changed, and the kept copy must
                 // still come out right.
                 QTextCursor c(e->document());
                 c.beginEditBlock();
                 c.setPosition(0);
                 c.insertText(QStringLiteral("start "));
                 c.movePosition(QTextCursor::End);
                 c.insertText(QStringLiteral("\nend"));
                 // Position 3 lies behind the "a" of the inserted "start ", so this removes that
                 // letter and leaves "strt ".
                 c.setPosition(3);
                 c.deletePreviousChar();
                 c.endEditBlock();
             }},
            {"cut everything", [&] { e->selectAll(); e->cut(); }},
            {"paste it back", [&] { e->paste(); }},
            {"whole text replaced", [&] { e->setPlainText(QStringLiteral("new\ntext")); }},
            {"cleared", [&] { e->clear(); }},
        };
        for (const Step &step : steps) {
            step.edit();
            // Checked after every step and ended at the first difference, because later steps
            // would only repeat the same error. The message names the step and shows both texts.
            if (!same())
                QFAIL(qPrintable(QStringLiteral("after %1: kept %2, shown %3")
                                     .arg(QLatin1String(step.name), e->previous_text, e->toPlainText())));
        }
    }

    // The editor must cope without a Penwick around it: list rules, cutting and dropping still
    // work when parent_window is null.
    void a_widget_without_a_window_still_edits()
    {
        DragDropTextEdit editor(nullptr);
        QVERIFY(!editor.parent_window);
        QCOMPARE(editor.cursorWidth(), 2);
        set_marked(&editor, QStringLiteral("- a‸"));
        press(&editor, QStringLiteral("tab ret"));
        QCOMPARE(marked(&editor), QStringLiteral("    - a\n    - ‸"));
        editor.selectAll();
        editor.cut();
        // The drop is accepted for its local URL alone. The path need not exist, and there is no
        // window that could open it.
        QVERIFY(drop_urls(&editor, {QUrl::fromLocalFile(QStringLiteral("/nonexistent/a.md"))}));
    }

    void the_rest_of_a_long_text_is_laid_out_in_short_steps()
    {
        // Laid out at once, this text would take no key for a good part of a second.
        DragDropTextEdit editor(nullptr);
        QTextDocument *text = editor.document();
        QVERIFY(uses_editor_text_layout(text));
        editor.resize(400, 300);
        editor.show();
        editor.setPlainText(QStringLiteral("Some words on a line of their own.\n").repeated(60'000));
        int last = *laid_out_percent(text);
        QVERIFY(last < 50);
        int widest = 0;
        QTimer probe;
        probe.setInterval(0);
        connect(&probe, &QTimer::timeout, this, [&] {
            const int now = *laid_out_percent(text);
            widest = std::max(widest, now - last);
            last = now;
        });
        probe.start();
        QTRY_COMPARE_WITH_TIMEOUT(*laid_out_percent(text), 100, 60000);
        probe.stop();
        QVERIFY2(widest <= 5, qPrintable(QStringLiteral("%1 % at once").arg(widest)));
        // The scroll bar was told the whole height.
        const qreal bottom = text->documentLayout()->blockBoundingRect(text->lastBlock()).bottom();
        QTRY_VERIFY(editor.verticalScrollBar()->maximum() + editor.viewport()->height() >= bottom);
    }

    void an_edit_before_a_long_text_is_laid_out_keeps_the_rest_of_it_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("typing") << "typing";
        QTest::newRow("pasting lines") << "pasting lines";
    }
    void an_edit_before_a_long_text_is_laid_out_keeps_the_rest_of_it()
    {
        QFETCH(QString, edit);
        DragDropTextEdit editor(nullptr);
        QTextDocument *text = editor.document();
        editor.resize(400, 300);
        editor.show();
        const int lines = 60'000;
        editor.setPlainText(QStringLiteral("Some words on a line of their own.\n").repeated(lines));
        QVERIFY(*laid_out_percent(text) < 50);
        int lines_after = lines;
        if (edit == QLatin1String("typing")) {
            QTest::keyClicks(&editor, QStringLiteral("x"));
        } else {
            editor.insertPlainText(QStringLiteral("pasted\n").repeated(3));
            lines_after += 3;
        }
        // Not all at once within the edit: the rest comes in steps, as before the edit.
        QVERIFY(*laid_out_percent(text) < 100);
        const qreal line = QFontMetricsF(text->defaultFont()).lineSpacing();
        if (edit == QLatin1String("typing")) {
            // A jump meanwhile finds its line where it belongs, shown.
            editor.moveCursor(QTextCursor::End);
            const qreal end_top = text->documentLayout()->blockBoundingRect(text->lastBlock()).top();
            QVERIFY2(end_top >= (lines_after - 1) * line, qPrintable(QString::number(end_top)));
            QVERIFY(editor.viewport()->rect().contains(editor.cursorRect().center()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(*laid_out_percent(text), 100, 60000);
        // Every line has its place: the last one as far down as they all take.
        const qreal bottom = text->documentLayout()->blockBoundingRect(text->lastBlock()).bottom();
        QVERIFY2(bottom >= lines_after * line, qPrintable(QStringLiteral("the text ends at %1 px, %2 lines of %3 px")
                                                              .arg(bottom).arg(lines_after).arg(line)));
        QTRY_VERIFY(editor.verticalScrollBar()->maximum() + editor.viewport()->height() >= bottom);
    }

    void a_text_taller_than_qt_lays_out_unpaged_is_laid_out_to_its_end()
    {
        // Qt's own layout loops for ever once a text passes 8,388,607 pixels.
        DragDropTextEdit editor(nullptr);
        QFont big = editor.font();
        big.setPixelSize(300);
        editor.setFont(big);
        editor.resize(400, 300);
        editor.show();
        QTextDocument *text = editor.document();
        editor.setPlainText(QStringLiteral("x\n").repeated(40000));
        const auto bottom = [&] { return text->documentLayout()->blockBoundingRect(text->lastBlock()).bottom(); };
        editor.resize(520, 300);
        QTRY_COMPARE_WITH_TIMEOUT(*laid_out_percent(text), 100, 60000);
        QVERIFY(bottom() > 8'388'607);
        QTRY_VERIFY(editor.verticalScrollBar()->maximum() + editor.viewport()->height() >= bottom());
        // The end is there to be seen and clicked.
        editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->maximum());
        const QTextCursor at_bottom = editor.cursorForPosition(QPoint(5, editor.viewport()->height() - 5));
        QVERIFY2(at_bottom.blockNumber() >= text->blockCount() - 2, qPrintable(QString::number(at_bottom.blockNumber())));
        // The caret's look lives in the layout: set after it.
        QCOMPARE(editor.cursorWidth(), 2);
    }

    void edits_move_what_lies_below_them_as_a_fresh_layout_places_it_data()
    {
        QTest::addColumn<QString>("edit");
        for (const char *edit : {"typing", "return", "return in a wrapped paragraph", "joining lines", "pasting lines",
                                 "pasting a line and its break", "a wrapped paragraph", "deleting across lines",
                                 "undo", "redo", "replacing everything"})
            QTest::newRow(edit) << QString::fromLatin1(edit);
    }
    void edits_move_what_lies_below_them_as_a_fresh_layout_places_it()
    {
        // Only the edited paragraphs are laid out again: every other one keeps its height, and
        // where it stands follows from the heights above it.
        QFETCH(QString, edit);
        DragDropTextEdit editor(nullptr);
        editor.resize(400, 300);
        editor.show();
        QTextDocument *text = editor.document();
        QStringList lines;
        for (int i = 0; i < 2000; ++i)
            lines << (i % 7 == 0 ? QStringLiteral("A paragraph long enough to wrap onto a second line, and a third one too, "
                                                  "in this narrow editor %1.")
                                       .arg(i)
                                 : QStringLiteral("line %1").arg(i));
        editor.setPlainText(lines.join(QLatin1Char('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(*laid_out_percent(text), 100, 30000);
        QTextCursor caret(text->findBlockByNumber(500));
        caret.movePosition(QTextCursor::EndOfBlock);
        editor.setTextCursor(caret);
        if (edit == QLatin1String("typing")) {
            QTest::keyClicks(&editor, QStringLiteral("typed"));
        } else if (edit == QLatin1String("return")) {
            QTest::keyClick(&editor, Qt::Key_Return);
        } else if (edit == QLatin1String("return in a wrapped paragraph")) {
            // The tail, short, is the paragraph new to the document; the head keeps the old one.
            // Far below the view, as an answer put in at a place kept from before.
            const QTextBlock wrapped = text->findBlockByNumber(1498);
            QTextCursor far(text);
            far.setPosition(wrapped.position() + wrapped.length() - 6);
            far.insertText(QStringLiteral("\n"));
        } else if (edit == QLatin1String("pasting a line and its break")) {
            const QTextBlock wrapped = text->findBlockByNumber(1498);
            QTextCursor far(text);
            far.setPosition(wrapped.position() + wrapped.length() - 6);
            far.insertText(QStringLiteral("pasted\n"));
        } else if (edit == QLatin1String("redo")) {
            editor.insertPlainText(QStringLiteral("\nredone").repeated(4));
            editor.undo();
            editor.redo();
        } else if (edit == QLatin1String("joining lines")) {
            QTest::keyClick(&editor, Qt::Key_Delete);
        } else if (edit == QLatin1String("pasting lines")) {
            editor.insertPlainText(QStringLiteral("\npasted").repeated(3));
        } else if (edit == QLatin1String("a wrapped paragraph")) {
            editor.insertPlainText(QStringLiteral(" and words").repeated(30));
        } else if (edit == QLatin1String("deleting across lines")) {
            caret.setPosition(text->findBlockByNumber(520).position() + 2, QTextCursor::KeepAnchor);
            editor.setTextCursor(caret);
            QTest::keyClick(&editor, Qt::Key_Backspace);
        } else if (edit == QLatin1String("undo")) {
            QTest::keyClick(&editor, Qt::Key_Return);
            editor.insertPlainText(QStringLiteral("a\nb"));
            editor.undo();
        } else {
            editor.selectAll();
            editor.insertPlainText(lines.mid(0, 900).join(QLatin1Char('\n')));
        }
        QTRY_COMPARE_WITH_TIMEOUT(*laid_out_percent(text), 100, 30000);

        DragDropTextEdit fresh(nullptr);
        fresh.resize(editor.size());
        fresh.show();
        fresh.setPlainText(editor.toPlainText());
        QTextDocument *fresh_text = fresh.document();
        QTRY_COMPARE_WITH_TIMEOUT(*laid_out_percent(fresh_text), 100, 30000);
        QCOMPARE(text->blockCount(), fresh_text->blockCount());
        const auto layout_of = [](QTextDocument *t) { return t->documentLayout(); };
        // Where each stands as the layout holds it, before anything is asked of it (asking lays
        // out what is not).
        for (int i = 0; i < text->blockCount(); ++i) {
            const qreal edited = *laid_out_top(text, text->findBlockByNumber(i));
            const qreal anew = *laid_out_top(fresh_text, fresh_text->findBlockByNumber(i));
            if (std::abs(edited - anew) > 0.01)
                QFAIL(qPrintable(QStringLiteral("paragraph %1 stands at %2, laid out anew at %3").arg(i).arg(edited).arg(anew)));
        }
        for (int i = 0; i < text->blockCount(); ++i) {
            const QRectF edited = layout_of(text)->blockBoundingRect(text->findBlockByNumber(i));
            const QRectF anew = layout_of(fresh_text)->blockBoundingRect(fresh_text->findBlockByNumber(i));
            if (std::abs(edited.top() - anew.top()) > 0.01 || std::abs(edited.height() - anew.height()) > 0.01)
                QFAIL(qPrintable(QStringLiteral("paragraph %1 stands at %2 (%3 high), laid out anew at %4 (%5 high)")
                                     .arg(i).arg(edited.top()).arg(edited.height()).arg(anew.top()).arg(anew.height())));
        }
        QCOMPARE(layout_of(text)->documentSize(), layout_of(fresh_text)->documentSize());
        // Clicked where it is shown, a paragraph below the edit is found there.
        const QTextBlock below = text->findBlockByNumber(std::min(text->blockCount() - 1, 700));
        const QRectF rect = layout_of(text)->blockBoundingRect(below);
        QCOMPARE(layout_of(text)->hitTest(rect.topLeft() + QPointF(1, 1), Qt::FuzzyHit), below.position());
    }

    // A shown editor with a long text laid out to its end, its view in the middle.
    static bool deep_in_a_long_text(DragDropTextEdit &editor)
    {
        editor.resize(400, 300);
        editor.show();
        editor.setPlainText(QStringLiteral("Some words on a line of their own, and a few more.\n").repeated(60'000));
        // Returns false on a timeout instead of using QVERIFY, which cannot be used in a function
        // that returns a value. The callers wrap the call in QVERIFY.
        if (!QTest::qWaitFor([&] { return laid_out_percent(editor.document()) == 100; }, 60000))
            return false;
        // The scroll range follows the layout's reports.
        QScrollBar *bar = editor.verticalScrollBar();
        QTextDocument *text = editor.document();
        const qreal bottom = text->documentLayout()->blockBoundingRect(text->lastBlock()).bottom();
        // The range has to cover the whole text before half of it is taken, or the view would
        // stand too near the top.
        if (!QTest::qWaitFor([&] { return bar->maximum() + editor.viewport()->height() >= bottom; }, 5000))
            return false;
        bar->setValue(bar->maximum() / 2);
        return true;
    }

    // Gives the number of the paragraph at the upper edge of the view. Paragraph numbers stay
    // comparable across widths, while pixel positions change as soon as lines wrap differently.
    static int top_block(const DragDropTextEdit &editor)
    {
        return laid_out_block_above(editor.document(), editor.verticalScrollBar()->value()).blockNumber();
    }

    void a_new_width_deep_in_a_long_text_keeps_the_line_at_the_top_of_the_view()
    {
        // Qt's layout lays out everything above the view before it shows the new width: half
        // of 3 MB here. The line at the top stays there, and a key lands where it is shown.
        DragDropTextEdit editor(nullptr);
        QVERIFY(deep_in_a_long_text(editor));
        const int top = top_block(editor);
        QVERIFY(top > 20'000);
        editor.setTextCursor(QTextCursor(editor.document()->findBlockByNumber(top + 1)));
        QCOMPARE(top_block(editor), top);

        editor.resize(300, 300);
        QCOMPARE(top_block(editor), top);
        QVERIFY2(*laid_out_percent(editor.document()) < 25,
                 qPrintable(QStringLiteral("%1 % laid out at once").arg(*laid_out_percent(editor.document()))));
        QTest::keyClicks(&editor, QStringLiteral("KEY"));
        QVERIFY(editor.document()->findBlockByNumber(top + 1).text().startsWith(QStringLiteral("KEY")));
        QCOMPARE(top_block(editor), top);
        QVERIFY(editor.viewport()->rect().contains(editor.cursorRect()));
        QTRY_COMPARE_WITH_TIMEOUT(*laid_out_percent(editor.document()), 100, 60000);
        QCOMPARE(top_block(editor), top);
    }

    void up_after_a_new_width_goes_to_the_line_above_as_it_is_wrapped_now()
    {
        // A paragraph keeps its lines from the old width until it is laid out anew; the caret
        // moving into it reads them.
        DragDropTextEdit editor(nullptr);
        QVERIFY(deep_in_a_long_text(editor));
        const int top = top_block(editor);
        editor.setTextCursor(QTextCursor(editor.document()->findBlockByNumber(top + 3)));
        QCOMPARE(editor.document()->findBlockByNumber(top + 2).layout()->lineCount(), 1);
        editor.resize(260, 300);
        QTest::keyClick(&editor, Qt::Key_Up);
        const QTextCursor now = editor.textCursor();
        QCOMPARE(now.blockNumber(), top + 2);
        const QTextLayout *layout = now.block().layout();
        QVERIFY(layout->lineCount() > 1);
        QCOMPARE(layout->lineForTextPosition(now.positionInBlock()).lineNumber(), layout->lineCount() - 1);
    }

    void text_laid_out_above_the_view_leaves_the_view_in_place()
    {
        // Japanese takes about twice the width the estimate gives each character: every
        // paragraph above the view turns out a line taller than it was thought to be.
        DragDropTextEdit editor(nullptr);
        editor.resize(400, 300);
        editor.show();
        QTextDocument *text = editor.document();
        editor.setPlainText(QStringLiteral("日本語の文章が続きます。段落ごとに少しずつ長くなり、折り返されて二行になります。\n")
                                .repeated(20'000));
        QScrollBar *bar = editor.verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        const int top = top_block(editor);
        QVERIFY(top > 5'000);
        const qreal into = bar->value() - *laid_out_top(text, text->findBlockByNumber(top));
        const qreal estimated_top = *laid_out_top(text, text->findBlockByNumber(top));
        QTRY_COMPARE_WITH_TIMEOUT(*laid_out_percent(text), 100, 60000);
        const qreal laid_out_top_now = *laid_out_top(text, text->findBlockByNumber(top));
        QVERIFY2(laid_out_top_now > estimated_top + 1000,
                 qPrintable(QStringLiteral("estimated at %1, laid out at %2").arg(estimated_top).arg(laid_out_top_now)));
        QCOMPARE(top_block(editor), top);
        QVERIFY(std::abs(bar->value() - laid_out_top_now - into) <= 1);
    }

    // Covers letters as well as invisible marks: a right-to-left mark or isolate counts even
    // between Latin letters, while a left-to-right mark does not.
    void text_written_right_to_left_is_told_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("right_to_left");
        QTest::newRow("nothing") << QString() << false;
        QTest::newRow("Latin and Japanese") << QStringLiteral("Chapter 1 第一章 かな カナ ①") << false;
        QTest::newRow("a left-to-right mark") << QStringLiteral("a\u200Eb") << false;
        QTest::newRow("Hebrew") << QStringLiteral("# שלום") << true;
        QTest::newRow("Arabic at the end") << QStringLiteral("words then مرحبا") << true;
        QTest::newRow("a right-to-left mark") << QStringLiteral("a\u200Fb") << true;
        QTest::newRow("a right-to-left isolate") << QStringLiteral("a\u2067b\u2069") << true;
        // U+10800, Cypriot: beyond the 16-bit range, as a surrogate pair.
        QTest::newRow("a script beyond 16 bits") << QStringLiteral("x\U00010800") << true;
        // The first half of a surrogate pair at the very end of the text has no second half to
        // form a character with, so it must not count.
        QTest::newRow("an unpaired surrogate") << QStringLiteral("x\xD802") << false;
    }

    void text_written_right_to_left_is_told()
    {
        QFETCH(QString, text);
        QFETCH(bool, right_to_left);
        QCOMPARE(holds_right_to_left(text), right_to_left);
    }

    void a_text_without_right_to_left_writing_is_laid_out_left_to_right()
    {
        // Qt reads every paragraph below an edit for its direction unless the text has one.
        DragDropTextEdit editor(nullptr);
        QTextDocument *text = editor.document();
        editor.setPlainText(QStringLiteral("# 見出し\n\nWords and 日本語.\n"));
        // The text contains Latin and Japanese only, so the whole document may be treated as left
        // to right.
        QVERIFY(is_left_to_right_only(text));

        // Typed or pasted, right-to-left writing gives the paragraphs their own direction again.
        QTextCursor end(text);
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral("שלום"));
        // Retried, since the answer may change only after the insertion itself has returned.
        QTRY_VERIFY(!is_left_to_right_only(text));
        // The earlier text ends in a line break, so the Hebrew word is alone in the last paragraph
        // and decides its direction.
        QCOMPARE(text->lastBlock().textDirection(), Qt::RightToLeft);

        // A new text is looked at anew, both ways.
        editor.setPlainText(QStringLiteral("plain\n"));
        QVERIFY(is_left_to_right_only(text));
        editor.setPlainText(QStringLiteral("plain\nمرحبا\n"));
        // Not retried, unlike after the insertion: when a whole text is set, its direction must be
        // settled by the time the call returns.
        QVERIFY(!is_left_to_right_only(text));
        QCOMPARE(text->findBlockByNumber(1).textDirection(), Qt::RightToLeft);
        // Changing the direction of paragraphs must not disturb the kept copy of the text.
        QCOMPARE(editor.previous_text, editor.toPlainText());
    }
};

// Creates the QApplication that widgets, focus and shortcuts need.
QTEST_MAIN(TestEditorWidget)
#include "tst_editor_widget.moc"
