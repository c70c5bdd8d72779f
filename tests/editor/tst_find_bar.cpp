/*
 * Drives the find and replace bar of a real window with key events and checks what a user would
 * see: the count label, the note, the editor's selection, its highlights and its text. A test
 * builds a window around a known text, wraps its bar in Bar, opens it from the keyboard and types
 * a term. Counting finishes later than the key press, so a wait comes between typing and the
 * checks that depend on the count. Nearly all expectations are character offsets into the test's
 * text, so changing a text means working out its offsets again.
 */
#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "editor/find_bar.h"
#include "preview/preview_browser.h"
#include "support/test_env.h"
#include "support/test_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

namespace {

// The bar's parts, found by name as a user finds them by sight.
struct Bar
{
    // Must stay the first member: members are initialised in declaration order, and the other four
    // are looked up through it. All five pointers are borrowed from the window and are valid only
    // while it lives.
    FindBar *bar;
    // findChild matches the object name and gives null when nothing has it, so renaming a field in
    // the bar breaks these tests at their first use of the pointer.
    QLineEdit *find;
    QLineEdit *replace;
    QLabel *count;
    QLabel *note;

    explicit Bar(Penwick &w)
        : bar(w.find_bar), find(bar->findChild<QLineEdit *>("find_field")),
          replace(bar->findChild<QLineEdit *>("replace_field")), count(bar->findChild<QLabel *>("match_count")),
          note(bar->findChild<QLabel *>("find_note"))
    {
    }
};

// Offsets count characters from 0 and the end is exclusive. The anchor goes to the first offset
// and the caret to the second. textCursor() returns a copy, so nothing changes in the editor until
// setTextCursor() hands it back.
void select(QTextEdit *editor, int from, int to)
{
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
}

// The start is never greater than the end, whichever way the selection was made. Without a
// selection both are the caret position, so a pair such as (6, 6) also proves that nothing is
// selected.
std::pair<int, int> selection(const QTextEdit *editor)
{
    return {editor->textCursor().selectionStart(), editor->textCursor().selectionEnd()};
}

// Looks only inside the 編集 menu and compares the whole label. The result is null when no entry has
// that text, so the caller has to check it before triggering.
QAction *edit_entry(Penwick &w, const QString &label)
{
    for (QAction *menu : w.menuBar()->actions()) {
        if (menu->text() != QStringLiteral("編集"))
            continue;
        for (QAction *a : menu->menu()->actions())
            if (a->text() == label)
                return a;
    }
    return nullptr;
}

// Japanese arrives as the input method's committed text.
void commit_input(QWidget *target, const QString &text)
{
    // sendEvent() delivers before it returns and does not take ownership, which is why the event
    // can live on the stack.
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(target, &event);
}

// The newest count is in (a count asked for by typing starts at once).
bool counted(const Bar &b)
{
    // Runs the event loop until the bar reports its count done, for at most five seconds, and
    // gives false on timeout. It tells nothing about a change that has yet to start a count; for
    // those the tests wait on the label itself.
    return QTest::qWaitFor([&] { return b.bar->counted(); }, 5000);
}

// Ignoring case, "alpha" stands at 0-5, 11-16, 23-28 and 35-40, and "beta" at 6-10. The newlines
// are at 16, 28 and 40. The tests below rely on these offsets.
const QString kText = QStringLiteral("alpha beta alpha\ngamma ALPHA\ndelta alpha\n");

} // namespace

// In these tests the TestEnv is declared before the window and so outlives it. The windows are
// asked to be active because Qt reports a focus widget, and runs window shortcuts, only for an
// active window.
class TestFindBar : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function. The warning rule lasts for one test function
    // only, so setting it once for the whole class would not be enough.
    void init()
    {
        // Two bindings of one key would make Qt run neither.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("[Aa]mbiguous")));
    }

    void ctrl_f_takes_a_one_line_selection_and_counts_as_you_type()
    {
        TestEnv t;
        auto w = window_with_text(t, kText, {.active = true});
        Bar b(*w);
        QVERIFY(b.bar->isHidden());
        select(w->editor, 6, 10);  // "beta"
        QTest::keyClick(w->editor, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(b.bar->isVisible());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(b.find));
        QCOMPARE(b.find->text(), QStringLiteral("beta"));
        QVERIFY(counted(b));
        QCOMPARE(b.count->text(), QStringLiteral("1 / 1"));
        QCOMPARE(b.find->selectedText(), QStringLiteral("beta"));

        // Typing replaces the selected term; the first match after where the search began is taken.
        QTest::keyClicks(b.find, "alp");
        QVERIFY(counted(b));
        // The search began at 6, where "beta" was selected, so the match at 0 is passed over and
        // the one at 11 is taken: number 2 of 4. The capital ALPHA is counted too, since case is
        // ignored by default.
        QCOMPARE(b.count->text(), QStringLiteral("2 / 4"));
        QCOMPARE(selection(w->editor), std::make_pair(11, 14));
        QTest::keyClicks(b.find, "ha beta");
        QVERIFY(counted(b));
        QCOMPARE(b.count->text(), QStringLiteral("1 / 1"));
        // The longer term no longer fits at 11, and its only match lies before the starting point,
        // so the search has to wrap to offset 0 to find it.
        QCOMPARE(selection(w->editor), std::make_pair(0, 10));
        QTest::keyClick(b.find, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(b.find, "zeta");
        QVERIFY(counted(b));
        QCOMPARE(b.count->text(), QStringLiteral("一致なし"));
        QVERIFY(w->editor->extraSelections().isEmpty());
    }

    void a_selection_over_lines_is_not_taken_as_the_term()
    {
        TestEnv t;
        auto w = window_with_text(t, kText, {.active = true});
        Bar b(*w);
        // Offsets 12 to 20 cross the newline at 16, so the selection covers parts of two lines.
        // The field stays empty but still gets the focus.
        select(w->editor, 12, 20);
        QTest::keyClick(w->editor, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(b.find->text(), QString());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(b.find));
    }

    void enter_and_shift_enter_walk_the_matches_and_wrap()
    {
        TestEnv t;
        auto w = window_with_text(t, kText, {.active = true});
        Bar b(*w);
        QTest::keyClick(w->editor, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(b.find, "alpha");
        QVERIFY(counted(b));
        QCOMPARE(b.count->text(), QStringLiteral("1 / 4"));
        QCOMPARE(w->editor->extraSelections().size(), 4);

        // Starts from the match at 0-5. Three presses reach the last match and the fourth wraps to
        // the first. The label and selection are compared right after each key, without a wait, so
        // stepping has to update both at once.
        const QList<std::pair<QString, std::pair<int, int>>> walk = {
            {"2 / 4", {11, 16}}, {"3 / 4", {23, 28}}, {"4 / 4", {35, 40}}, {"1 / 4", {0, 5}}};
        for (const auto &[label, range] : walk) {
            QTest::keyClick(b.find, Qt::Key_Return);
            QCOMPARE(b.count->text(), label);
            QCOMPARE(selection(w->editor), range);
        }
        QCOMPARE(b.note->text(), QStringLiteral("先頭に戻って検索しました"));
        QTest::keyClick(b.find, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(b.count->text(), QStringLiteral("4 / 4"));
        QCOMPARE(b.note->text(), QStringLiteral("末尾に戻って検索しました"));
        // The keypad's Enter is a key code of its own, Key_Enter, and has to act like Key_Return.
        // This step goes from match 4 to 3 without wrapping, so the note about wrapping must be
        // gone.
        QTest::keyClick(b.find, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
        QCOMPARE(b.count->text(), QStringLiteral("3 / 4"));
        QCOMPARE(b.note->text(), QString());
        // The editor's text never saw the keys.
        QCOMPARE(w->editor->toPlainText(), kText);

        // Escape: the bar closes, the editor has the focus with the found text selected.
        QTest::keyClick(b.find, Qt::Key_Escape);
        QVERIFY(b.bar->isHidden());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->editor));
        QCOMPARE(selection(w->editor), std::make_pair(23, 28));
        QVERIFY(w->editor->extraSelections().isEmpty());
        // The menu's find-next keys work without the bar in focus.
        QTest::keyClick(w->editor, Qt::Key_F3, Qt::ControlModifier);
        // The bar was closed on 23-28, so the next match is 35-40 and the one before that is 23-28
        // again. The term has to survive closing the bar.
        QCOMPARE(selection(w->editor), std::make_pair(35, 40));
        QTest::keyClick(w->editor, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(selection(w->editor), std::make_pair(23, 28));
    }

    void options_are_reached_by_their_keys()
    {
        TestEnv t;
        // Without options "cat" matches at 0, 4 and inside "concat" at 11. Matching case drops the
        // one at 0, and whole word then drops the one at 11, leaving 4-7. The options add up, as
        // none is switched off in between.
        auto w = window_with_text(t, QStringLiteral("Cat cat concat カタ かた ｶﾀ (x"), {.active = true});
        Bar b(*w);
        QTest::keyClick(w->editor, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(b.find, "cat");
        QVERIFY(counted(b));
        QCOMPARE(b.count->text(), QStringLiteral("1 / 3"));
        QTest::keyClick(b.find, Qt::Key_C, Qt::AltModifier);  // match case
        // An Alt key clicks its button a moment later, and the previous count is already complete,
        // so counted() could return true for the old result. Waiting for the new label avoids
        // that.
        QTRY_COMPARE(b.count->text(), QStringLiteral("1 / 2"));
        QTest::keyClick(b.find, Qt::Key_W, Qt::AltModifier);  // whole word
        QTRY_COMPARE(b.count->text(), QStringLiteral("1 / 1"));
        QCOMPARE(selection(w->editor), std::make_pair(4, 7));

        QTest::keyClick(b.find, Qt::Key_A, Qt::ControlModifier);
        commit_input(b.find, QStringLiteral("かた"));
        QVERIFY(counted(b));
        QCOMPARE(b.count->text(), QStringLiteral("1 / 1"));
        QTest::keyClick(b.find, Qt::Key_J, Qt::AltModifier);  // Japanese folding
        // Folding makes the hiragana term match カタ and the half-width ｶﾀ as well, so one match
        // becomes three.
        QTRY_COMPARE(b.count->text(), QStringLiteral("1 / 3"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(b.find));

        // An invalid expression is reported in the bar, and nothing is counted.
        QTest::keyClick(b.find, Qt::Key_A, Qt::ControlModifier);
        // As plain text "(x" occurs once. As an expression it has an unclosed group, and the ")"
        // typed later turns it into a valid group that matches the "x".
        QTest::keyClicks(b.find, "(x");
        QVERIFY(counted(b));
        QCOMPARE(b.count->text(), QStringLiteral("1 / 1"));
        QTest::keyClick(b.find, Qt::Key_E, Qt::AltModifier);  // regular expression
        QTRY_VERIFY(b.note->text().startsWith(QStringLiteral("正規表現の誤り: ")));
        QCOMPARE(b.count->text(), QString());
        QVERIFY(w->editor->extraSelections().isEmpty());
        QTest::keyClicks(b.find, ")");
        QVERIFY(counted(b));
        QCOMPARE(b.count->text(), QStringLiteral("1 / 1"));
        QCOMPARE(b.note->text(), QString());
        // Leaving regular expressions clears an error as well.
        QTest::keyClick(b.find, Qt::Key_Backspace);
        QTRY_VERIFY(!b.note->text().isEmpty());
        QTest::keyClick(b.find, Qt::Key_E, Qt::AltModifier);
        QTRY_COMPARE(b.count->text(), QStringLiteral("1 / 1"));
        QCOMPARE(b.note->text(), QString());
    }

    // Typed entirely: the replace row by its key, Tab to the replacement, Alt+A for all.
    void regex_replace_all_is_one_undo_step_and_one_refresh()
    {
        TestEnv t;
        // The first line is indented so that an outdent from Shift+Tab would change the text and
        // be noticed. The dates stand at both ends of a long document, well away from the part
        // shown when the replacement runs.
        QString text = QStringLiteral("    from 2024-01-02 to 2025-12-31\n") + long_document(200)
                       + QStringLiteral("end 1999-09-09\n");
        auto w = window_with_text(t, text, {.active = true, .rendered = true, .size = QSize(1000, 600)});
        Bar b(*w);
        QScrollBar *scroll = w->editor->verticalScrollBar();
        scroll->setValue(scroll->maximum() / 2);
        const int kept = scroll->value();
        QVERIFY(kept > 0);
        QVERIFY(!w->is_modified);

        QTest::keyClick(w->editor, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(b.replace->isVisible());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(b.find));
        QTest::keyClick(b.find, Qt::Key_E, Qt::AltModifier);
        QTest::keyClicks(b.find, "(\\d+)-(\\d+)-(\\d+)");
        // Only the total is checked here; which match is current does not matter to a replacement
        // of all.
        QTRY_VERIFY(b.count->text().endsWith(QStringLiteral(" / 3")));
        // Looking for the first match scrolled the editor; the replace must keep whatever is shown.
        scroll->setValue(kept);
        QTest::keyClick(b.find, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(b.replace));
        // Shift+Tab goes back without touching the text (the editor outdents on it elsewhere).
        QTest::keyClick(b.replace, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(b.find));
        QCOMPARE(w->editor->toPlainText(), text);
        QTest::keyClick(b.find, Qt::Key_Tab);
        // The field receives \3/\2/\1, so the groups come out in reverse order: 2024-01-02 becomes
        // 02/01/2024.
        QTest::keyClicks(b.replace, "\\3/\\2/\\1");

        // Created just before the replacement, so it counts only the signals that follow. The
        // count is read after settle(), which gives a surplus refresh time to show up.
        QSignalSpy refreshed(w.get(), &Penwick::preview_content_replaced);
        QTest::keyClick(b.replace, Qt::Key_A, Qt::AltModifier);  // the button clicks a moment later
        QString expected = text;
        expected.replace(QStringLiteral("2024-01-02"), QStringLiteral("02/01/2024"))
            .replace(QStringLiteral("2025-12-31"), QStringLiteral("31/12/2025"))
            .replace(QStringLiteral("1999-09-09"), QStringLiteral("09/09/1999"));
        QTRY_COMPARE(w->editor->toPlainText(), expected);
        QCOMPARE(b.note->text(), QStringLiteral("3 件を置換しました"));
        QCOMPARE(scroll->value(), kept);
        QVERIFY(settle(*w));
        QCOMPARE(refreshed.count(), 1);
        QVERIFY(w->is_modified);
        QVERIFY(w->windowTitle().endsWith(QStringLiteral(" *")));
        QCOMPARE(w->markdown_content, expected);
        // The new dates have slashes where the expression wants hyphens, so the recount after the
        // replacement finds nothing.
        QTRY_COMPARE(b.count->text(), QStringLiteral("一致なし"));

        QTest::keyClick(b.replace, Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->editor));
        QTest::keyClick(w->editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w->editor->toPlainText(), text);
        // One undo brought back all three dates and left nothing further to undo, which proves
        // that the replacements form a single step.
        QVERIFY(!w->editor->document()->isUndoAvailable());
        // The undo is an edit like any other: the preview takes it over and the mark stays.
        QTRY_COMPARE(w->markdown_content, text);
        QVERIFY(w->is_modified);
    }

    void replace_one_at_a_time_and_inside_the_selection()
    {
        TestEnv t;
        auto w = window_with_text(t, QStringLiteral("a1 a2 a3\na4 a5\n"), {.active = true});
        Bar b(*w);
        QTest::keyClick(w->editor, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClicks(b.find, "a");
        QVERIFY(counted(b));
        QCOMPARE(b.count->text(), QStringLiteral("1 / 5"));
        QTest::keyClick(b.find, Qt::Key_Tab);
        QTest::keyClicks(b.replace, "bb");
        // Enter in the replacement field: replace the selected match and select the next.
        QTest::keyClick(b.replace, Qt::Key_Return);
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("bb1 a2 a3\na4 a5\n"));
        // "bb" is one character longer than "a", so the second "a" moves from 3 to 4. Four matches
        // are left, and the selected one is now the first of them.
        QCOMPARE(selection(w->editor), std::make_pair(4, 5));
        QCOMPARE(b.count->text(), QStringLiteral("1 / 4"));
        // 置換 alone replaces and stops after the new text.
        QTest::keyClick(b.replace, Qt::Key_R, Qt::AltModifier);
        QTRY_COMPARE(w->editor->toPlainText(), QStringLiteral("bb1 bb2 a3\na4 a5\n"));
        // The new text fills 4-6 and the caret rests at 6 with nothing selected, unlike after
        // Enter, which moves on to the next match.
        QCOMPARE(selection(w->editor), std::make_pair(6, 6));

        // Inside the selection only: the second line.
        select(w->editor, 11, 16);
        // The first line with its newline is 11 characters long, so 11-16 covers "a4 a5". Two
        // replacements add a character each and the selection grows to 11-18, still around the
        // same words. The "a3" outside it has to stay.
        QTest::keyClick(b.replace, Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(w->editor->toPlainText(), QStringLiteral("bb1 bb2 a3\nbb4 bb5\n"));
        QCOMPARE(b.note->text(), QStringLiteral("2 件を置換しました"));
        QCOMPARE(selection(w->editor), std::make_pair(11, 18));
        QTest::keyClick(w->editor, Qt::Key_Z, Qt::ControlModifier);
        // A single undo takes back both replacements in the selection but not the earlier ones in
        // the first line.
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("bb1 bb2 a3\na4 a5\n"));
    }

    // All matches of a long text: highlighted near what is shown, not all at once, and following
    // the scroll; the current one in its own colour.
    void highlights_follow_the_visible_part()
    {
        TestEnv t;
        auto w = window_with_text(t, long_document(3000), {.active = true, .size = QSize(1000, 600)});
        Bar b(*w);
        QTest::keyClick(w->editor, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(b.find, "Paragraph");
        QVERIFY(counted(b));
        QCOMPARE(b.count->text(), QStringLiteral("1 / 3000"));
        const QList<QTextEdit::ExtraSelection> top = w->editor->extraSelections();
        QVERIFY(!top.isEmpty());
        QVERIFY(top.size() < 3000);
        QCOMPARE(top.first().cursor.selectionStart(), 0);
        // The first match is the current one and the second is not, so their backgrounds have to
        // differ.
        QVERIFY(top.first().format.background() != top.at(1).format.background());

        QScrollBar *scroll = w->editor->verticalScrollBar();
        scroll->setValue(scroll->maximum());
        // Evaluated again on each try of the wait below. While there are no highlights it gives
        // -1, because last() must not be called on an empty list.
        const auto last_highlighted = [&] {
            const QList<QTextEdit::ExtraSelection> shown = w->editor->extraSelections();
            return shown.isEmpty() ? -1 : shown.last().cursor.selectionEnd();
        };
        // The 9 is the length of "Paragraph", turning the start of the last match into its end.
        // The cast gives both sides the same type, as QCOMPARE requires.
        QTRY_COMPARE(last_highlighted(), int(w->editor->toPlainText().lastIndexOf(QStringLiteral("Paragraph")) + 9));
        QVERIFY(w->editor->extraSelections().size() < 3000);
    }

    void typing_in_the_editor_recounts()
    {
        TestEnv t;
        auto w = window_with_text(t, kText, {.active = true});
        Bar b(*w);
        QTest::keyClick(w->editor, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(b.find, "alpha");
        QTRY_COMPARE(b.count->text(), QStringLiteral("1 / 4"));
        w->editor->setFocus();
        w->editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(w->editor, "alpha");
        // The caret stands after the typed word and no match is selected, so the label shows the
        // bare total instead of a position such as "1 / 5".
        QTRY_COMPARE(b.count->text(), QStringLiteral("5 件"));
        QCOMPARE(w->editor->extraSelections().size(), 5);
    }

    void an_opened_document_is_counted_and_edits_in_it_recount()
    {
        TestEnv t;
        // Set before the window is created, so that it is in place for both the first text and the
        // file loaded later.
        t.document_limits.built_aside_from = 0;
        auto w = window_with_text(t, kText, {.active = true});
        Bar b(*w);
        QTest::keyClick(w->editor, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(b.find, "alpha");
        QTRY_COMPARE(b.count->text(), QStringLiteral("1 / 4"));
        // Built aside, the text comes in a document of its own.
        QVERIFY(w->_load_file(t.write_file("other.md", "alpha\nomega alpha\n")));
        QTRY_COMPARE(b.count->text(), QStringLiteral("2 件"));
        QCOMPARE(w->editor->extraSelections().size(), 2);
        w->editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(w->editor, "alpha");
        // The bar has to listen to the document now in the editor; if it still followed the
        // earlier one, this typing would leave the label at 2 件.
        QTRY_COMPARE(b.count->text(), QStringLiteral("3 件"));
    }

    // With the focus in the editor the editor's own keys act, once; the menu entries act on the
    // focused text otherwise (the preview copies its own selection).
    void edit_keys_act_once_on_the_focused_text()
    {
        TestEnv t;
        auto w = window_with_text(t, QString(), {.active = true, .rendered = true});
        QTest::keyClicks(w->editor, "one");
        // Moving the caret ends the run of typing, so "X" becomes an undo step of its own. If
        // Ctrl+Z acted twice, "one" would vanish as well.
        QTest::keyClick(w->editor, Qt::Key_Home);
        QTest::keyClicks(w->editor, "X");
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("Xone"));
        QTest::keyClick(w->editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("one"));
        QTest::keyClick(w->editor, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(w->editor->textCursor().selectedText(), QStringLiteral("one"));

        // The find field undoes its own typing, not the editor's.
        Bar b(*w);
        QTest::keyClick(w->editor, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClick(b.find, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(b.find, "xyz");
        QTest::keyClick(b.find, Qt::Key_Z, Qt::ControlModifier);
        // Checks only that something was undone, since how much typing one undo takes back is up
        // to QLineEdit. The editor's text must stay as it was.
        QVERIFY(b.find->text() != QStringLiteral("xyz"));
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("one"));
        QTest::keyClick(b.find, Qt::Key_Escape);

        w->update_preview();
        QTRY_VERIFY(w->preview->toPlainText().contains(QStringLiteral("one")));
        w->preview->setFocus();
        w->preview->selectAll();
        QTest::keyClick(w->preview, Qt::Key_C, Qt::ControlModifier);
        // Trimmed because only the copied words matter, not any white space around them.
        QCOMPARE(QApplication::clipboard()->text().trimmed(), QStringLiteral("one"));
        // 元に戻す from the menu while the read-only preview has the focus undoes in the editor.
        QAction *undo = edit_entry(*w, QStringLiteral("元に戻す"));
        QVERIFY(undo);
        undo->trigger();
        // The typing of "one" is the step still left in the editor's history, so undoing it gives
        // back the empty text the window started with.
        QCOMPARE(w->editor->toPlainText(), QString());
    }
};

// Supplies main(), which runs the private slots as tests. The moc file has to be included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestFindBar)
#include "tst_find_bar.moc"
