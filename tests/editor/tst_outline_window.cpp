/*
 * Checks the heading outline and the character counter in a real editor window. Each test builds a
 * window around a short Japanese manuscript, requests a preview update and waits for the analysed
 * signal, because the outline and the total are filled from that analysis and not on each
 * keystroke. Once it has arrived, caret moves and selections are expected to show at once, while
 * an edit has to wait for the next signal.
 */
#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "editor/writing_instruments.h"
#include "support/test_env.h"
#include "support/test_window.h"
#include "support/waits.h"

#include <QDockWidget>
#include <QListWidget>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

namespace {

// Mixes both heading styles with a hash line inside a code fence. The fenced line is no heading
// but still adds to the character count, so the outline and the counter must treat it differently.
const QString kManuscript = QStringLiteral(
    "# 第一章\n"
    "吾輩は猫である。\n"
    "\n"
    "## 名前\n"
    "名前はまだ無い。\n"
    "```\n"
    "# コードの中\n"
    "```\n"
    "第二章\n"
    "=====\n"
    "どこで生れたか。\n");

} // namespace

class TestOutlineWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<Penwick> analysed_window(TestEnv &t, const QString &text, WindowOptions options = {})
    {
        auto w = window_with_text(t, text, options);
        // The spy is connected before the update is requested, so the signal can't slip by before
        // the wait starts.
        QSignalSpy analysed(w->instruments, &WritingInstruments::analysed);
        w->update_preview();
        // QVERIFY returns without a value on failure, which a function with a result can't do, so
        // a timeout aborts the run.
        if (!wait_for_emissions(analysed, 1, 10000))
            qFatal("the text was never analysed");
        return w;
    }

private slots:
    void the_outline_lists_headings_and_jumps_to_them()
    {
        TestEnv t;
        auto w = analysed_window(t, kManuscript, {.active = true, .size = QSize(1100, 700)});
        QDockWidget *dock = w->instruments->outline_dock();
        QVERIFY(!dock->isVisible());  // off by default
        QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(dock->isVisible());
        QListWidget *list = w->instruments->outline_list();
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(0)->text(), QStringLiteral("第一章"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("  名前"));
        QCOMPARE(list->item(2)->text(), QStringLiteral("第二章"));

        // A click on a heading puts the caret on its line.
        const QRect third = list->visualItemRect(list->item(2));
        // visualItemRect answers in viewport coordinates, so the click goes to the viewport and
        // not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
        const int second_chapter = int(kManuscript.indexOf(QStringLiteral("第二章")));
        QCOMPARE(w->editor->textCursor().position(), second_chapter);
        QCOMPARE(list->currentRow(), 2);

        // Moving the caret marks the heading above it.
        QTextCursor cursor = w->editor->textCursor();
        // Searching for 名前 alone would stop at the heading; the longer text lands on the body line
        // below it.
        cursor.setPosition(int(kManuscript.indexOf(QStringLiteral("名前はまだ"))));
        w->editor->setTextCursor(cursor);
        QCOMPARE(list->currentRow(), 1);

        QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(!dock->isVisible());
    }

    void counts_follow_the_text_and_the_selection()
    {
        TestEnv t;
        auto w = analysed_window(t, kManuscript);
        QToolButton *counts = w->instruments->counts_button();
        // 第一章 3, 吾輩は猫である。 8, 名前 2, 名前はまだ無い。 8, # コードの中 6 (code is read), 第二章 3,
        // どこで生れたか。 8
        QCOMPARE(counts->text(), QStringLiteral("文字数: 38"));

        QTextCursor cursor = w->editor->textCursor();
        cursor.setPosition(int(kManuscript.indexOf(QStringLiteral("吾輩"))));
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        w->editor->setTextCursor(cursor);
        QCOMPARE(counts->text(), QStringLiteral("文字数: 38（選択: 8）"));

        counts->click();
        const auto *details = t.prompts->last(QStringLiteral("information"));
        QVERIFY(details);
        QVERIFY2(details->text.contains(QStringLiteral("原稿用紙換算（400字詰め）: 1枚")), qPrintable(details->text));

        // The count follows an edit once the text is taken over, not on the keystroke itself.
        QSignalSpy analysed(w->instruments, &WritingInstruments::analysed);
        // Moving the caret drops the selection, so the label loses its selected part at once while
        // the total stays at 38.
        w->editor->moveCursor(QTextCursor::End);
        w->editor->textCursor().insertText(QStringLiteral("終"));
        QCOMPARE(counts->text(), QStringLiteral("文字数: 38"));
        QVERIFY(wait_for_emissions(analysed, 1, 10000));
        QCOMPARE(counts->text(), QStringLiteral("文字数: 39"));
    }
};

QTEST_MAIN(TestOutlineWindow)
#include "tst_outline_window.moc"
