/*
 * Checks how the editor and preview scroll bars drive each other, first as plain arithmetic and
 * then in a real window. A bar's position becomes a fraction of its range, a dead band decides
 * whether that fraction is worth following, and the result is turned into a value for the other
 * bar. The window tests move one bar and read the other bar and last_scroll_position straight
 * afterwards. That stored fraction is shared by both directions, so it decides whether the echo
 * from the moved pane is ignored. The window flags scroll_sync_enabled and is_updating_preview can
 * hold the coupling back.
 */
#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "preview/preview_browser.h"
#include "preview/scroll_sync.h"
#include "support/test_env.h"
#include "support/test_window.h"
#include "support/waits.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <cmath>
#include <limits>

namespace {

// Where a bar with this range lands for the fraction, computed here independently.
int expected_value(const QScrollBar *bar, double fraction)
{
    // The cast drops the fractional part instead of rounding: a range of 0 to 999 at 0.5 gives
    // 499. A bar without a range gives its minimum.
    return bar->minimum() + int((bar->maximum() - bar->minimum()) * fraction);
}

// Goes through scroll_fraction itself, so it suits comparisons with the stored fraction; the
// arithmetic of that function is pinned separately by the fraction rows.
double fraction_of(const QScrollBar *bar)
{
    return scroll_fraction({bar->minimum(), bar->maximum(), bar->value()});
}

} // namespace

// Qt Test runs the private slots as tests, and a slot with a matching _data slot runs once per
// row. The helper above the slots is not run as a test. The window tests build their own
// environment and window, so no scroll position carries over between rows.
class TestScrollSync : public QObject
{
    Q_OBJECT

    // A shown window whose document has been taken over and rendered, with no refresh pending,
    // so the coupling is active and nothing else moves the bars.
    std::unique_ptr<Penwick> shown_window(TestEnv &t, const QString &text)
    {
        // The caller owns the window. Callers declare their TestEnv first, so the window is
        // destroyed before the environment it was built with.
        auto w = window_with_text(t, text, {.shown = true, .rendered = true, .size = QSize(900, 500)});
        // QVERIFY cannot be used here because it returns without a value on failure, so a broken
        // precondition ends the whole run instead.
        if (!w->scroll_sync_enabled)
            qFatal("the coupling is suspended");
        return w;
    }

private slots:
    void fraction_data()
    {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<double>("fraction");
        QTest::newRow("no range") << 0 << 0 << 0 << 0.0;
        // An inverted range is treated like an empty one; dividing by 3 - 5 would otherwise give a
        // negative fraction.
        QTest::newRow("maximum below minimum") << 5 << 3 << 4 << 0.0;
        QTest::newRow("start") << 0 << 200 << 0 << 0.0;
        QTest::newRow("quarter") << 0 << 200 << 50 << 0.25;
        // The minimum is subtracted first: (200 - 100) / (300 - 100) is 0.5, not 200 / 300.
        QTest::newRow("offset range") << 100 << 300 << 200 << 0.5;
        QTest::newRow("end") << 0 << 777 << 777 << 1.0;
    }
    void fraction()
    {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(double, fraction);
        QCOMPARE(scroll_fraction({minimum, maximum, value}), fraction);
    }

    void dead_band_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<double>("last");
        QTest::addColumn<bool>("follows");
        // The band includes its edge: 1 / 100 lies exactly 0.01 from the last fraction and is not
        // followed, while 11 / 1000 in a later row is.
        QTest::newRow("exactly a hundredth stays") << 100 << 1 << 0.0 << false;
        QTest::newRow("just under a hundredth stays") << 1000 << 9 << 0.0 << false;
        QTest::newRow("just over a hundredth follows") << 1000 << 11 << 0.0 << true;
        // The distance counts without its sign: 0.489 is 0.011 below 0.5 and is followed, while
        // 0.491 is only 0.009 below and stays.
        QTest::newRow("backwards over a hundredth follows") << 1000 << 489 << 0.5 << true;
        QTest::newRow("backwards under a hundredth stays") << 1000 << 491 << 0.5 << false;
        QTest::newRow("no range at the last fraction stays") << 0 << 0 << 0.0 << false;
        // A bar that lost its range reads as 0.0, which is 0.7 away from the last fraction, so the
        // other pane is sent to the top.
        QTest::newRow("no range after a coupled move follows to the top") << 0 << 0 << 0.7 << true;
    }
    void dead_band()
    {
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(double, last);
        QFETCH(bool, follows);
        const std::optional<double> result = fraction_to_follow({0, maximum, value}, last);
        // A mismatch returns here, so the dereference below is reached only when a fraction is
        // present.
        QCOMPARE(result.has_value(), follows);
        if (follows)
            QCOMPARE(*result, scroll_fraction({0, maximum, value}));
    }

    void value_for_fraction_data()
    {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("expected"); // -1: nothing is moved
        QTest::newRow("no range") << 0 << 0 << 0.5 << -1;
        QTest::newRow("half of an odd range truncates") << 0 << 999 << 0.5 << 499;
        // The minimum is added back after scaling: 10 + int(10 * 0.55) is 10 + 5.
        QTest::newRow("offset range") << 10 << 20 << 0.55 << 15;
        // 100 * 0.29 is 28.999... in binary: truncation, not rounding.
        QTest::newRow("truncates rather than rounds") << 0 << 100 << 0.29 << 28;
        QTest::newRow("end") << 0 << 500 << 1.0 << 500;
        QTest::newRow("start") << 0 << 500 << 0.0 << 0;
        // Converting a NaN to int is undefined in C++, so the function has to refuse it rather
        // than return some position.
        QTest::newRow("not a number") << 0 << 500 << std::numeric_limits<double>::quiet_NaN() << -1;
    }
    void value_for_fraction()
    {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(double, fraction);
        QFETCH(int, expected);
        const std::optional<int> value = scroll_value_for_fraction(minimum, maximum, fraction);
        // No row expects a negative position, which leaves -1 free to mean an empty result.
        QCOMPARE(value.has_value(), expected >= 0);
        if (expected >= 0)
            QCOMPARE(*value, expected);
    }

    // Two bars with small ranges correct each other after every move; the exchange must end.
    void preview_follows_into_its_part_data()
    {
        QTest::addColumn<double>("begin");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("editor");
        QTest::addColumn<double>("preview");
        // The whole text: exactly the editor's fraction, as the panes have always been coupled.
        QTest::newRow("whole: as it is") << 0.0 << 1.0 << 0.3137 << 0.3137;
        QTest::newRow("whole: the end") << 0.0 << 1.0 << 1.0 << 1.0;
        QTest::newRow("part: its start") << 0.4 << 0.6 << 0.4 << 0.0;
        // The editor's fraction is rescaled to the part: (0.5 - 0.4) / (0.6 - 0.4) is 0.5. Outside
        // the part the result is held at 0.0 or 1.0, as the later rows show.
        QTest::newRow("part: its middle") << 0.4 << 0.6 << 0.5 << 0.5;
        QTest::newRow("part: its end") << 0.4 << 0.6 << 0.6 << 1.0;
        QTest::newRow("part: before it, at its top") << 0.4 << 0.6 << 0.1 << 0.0;
        QTest::newRow("part: past it, at its end") << 0.4 << 0.6 << 0.9 << 1.0;
        // With begin equal to end the rescaling would divide by zero; the top is the defined
        // answer.
        QTest::newRow("part of no height: at its top") << 0.5 << 0.5 << 0.5 << 0.0;
    }
    void preview_follows_into_its_part()
    {
        QFETCH(double, begin);
        QFETCH(double, end);
        QFETCH(double, editor);
        QFETCH(double, preview);
        QCOMPARE(preview_fraction_for(editor, ScrollSpan{begin, end}), preview);
    }

    // Plays the signal exchange with plain integers, for each pair of ranges from 1 to 40 and each
    // start of the left bar. Coarse ranges are the hard case, because one step is at least 1/40
    // and so exceeds the dead band. With ranges 3 and 2 and the left bar at 2, the right goes to
    // 1, the left to 1, the right to 0, the left to 0, and then the dead band ends it.
    void small_ranges_settle()
    {
        for (int left_range = 1; left_range <= 40; ++left_range) {
            for (int right_range = 1; right_range <= 40; ++right_range) {
                for (int start = 0; start <= left_range; ++start) {
                    int left = start;
                    int right = 0;
                    double last = 0.0;
                    bool left_moved = true;
                    int exchanges = 0;
                    // The cap turns an endless exchange into a failure instead of a hang.
                    for (; exchanges < 100; ++exchanges) {
                        const ScrollPosition moved = left_moved ? ScrollPosition{0, left_range, left}
                                                                : ScrollPosition{0, right_range, right};
                        const std::optional<double> f = fraction_to_follow(moved, last);
                        if (!f)
                            break;
                        // One stored fraction serves both directions, so the answering bar is
                        // measured against the position that moved it.
                        last = *f;
                        // A reference, so the assignment further down moves the real bar and not a
                        // copy.
                        int &other = left_moved ? right : left;
                        const int other_range = left_moved ? right_range : left_range;
                        // Dereferenced unchecked because the range is at least 1 and the fraction
                        // is finite, so a value exists.
                        const int target = *scroll_value_for_fraction(0, other_range, *f);
                        if (target == other)
                            break; // the bar does not move, so it emits nothing
                        other = target;
                        // The bar that was just moved now reports its own change, which makes it
                        // the source of the next round.
                        left_moved = !left_moved;
                    }
                    QVERIFY2(exchanges < 100, qPrintable(QStringLiteral("ranges %1/%2 from %3 never settled")
                                                             .arg(left_range)
                                                             .arg(right_range)
                                                             .arg(start)));
                }
            }
        }
    }

    void coupling_by_flags_data()
    {
        QTest::addColumn<bool>("sync_enabled");
        QTest::addColumn<bool>("updating_preview");
        QTest::addColumn<bool>("scroll_editor");
        QTest::addColumn<bool>("other_moves");
        QTest::newRow("editor, active") << true << false << true << true;
        QTest::newRow("preview, active") << true << false << false << true;
        QTest::newRow("editor, suspended") << false << false << true << false;
        QTest::newRow("preview, suspended") << false << false << false << false;
        QTest::newRow("editor, preview being replaced") << true << true << true << false;
        // Replacing the preview's content blocks only the direction from editor to preview; a
        // preview scroll still moves the editor.
        QTest::newRow("preview, preview being replaced") << true << true << false << true;
    }
    void coupling_by_flags()
    {
        QFETCH(bool, sync_enabled);
        QFETCH(bool, updating_preview);
        QFETCH(bool, scroll_editor);
        QFETCH(bool, other_moves);
        TestEnv t;
        auto w = shown_window(t, long_document(200));
        QScrollBar *editor_bar = w->editor->verticalScrollBar();
        QScrollBar *preview_bar = w->preview->verticalScrollBar();
        // With more than 1000 steps, truncation shifts the answering bar by less than a thousandth
        // of its range. Its echo then falls inside the dead band and leaves the stored fraction as
        // the moved bar set it.
        QVERIFY(editor_bar->maximum() > 1000);
        QVERIFY(preview_bar->maximum() > 1000);
        // Both bars must start at 0, since the blocked rows recognise an unmoved bar by that
        // value.
        QCOMPARE(editor_bar->value(), 0);
        QCOMPARE(preview_bar->value(), 0);

        w->scroll_sync_enabled = sync_enabled;
        w->is_updating_preview = updating_preview;
        QScrollBar *moved = scroll_editor ? editor_bar : preview_bar;
        QScrollBar *other = scroll_editor ? preview_bar : editor_bar;
        moved->setValue(moved->maximum() * 6 / 10);
        // Read back from the bar because the integer division may land slightly below 60 percent:
        // a maximum of 1234 gives 740, about 0.5997.
        const double fraction = fraction_of(moved);
        if (other_moves) {
            QCOMPARE(other->value(), expected_value(other, fraction));
            QCOMPARE(w->last_scroll_position, fraction);
        } else {
            QCOMPARE(other->value(), 0);
            // A blocked move must not be remembered either, or later moves would be measured from
            // a position the other pane never took.
            QCOMPARE(w->last_scroll_position, 0.0);
        }
        // The echo from the pane that was moved never pushes the scrolled pane back.
        QCOMPARE(moved->value(), moved->maximum() * 6 / 10);
    }

    void editor_moves_under_a_hundredth_are_ignored()
    {
        TestEnv t;
        auto w = shown_window(t, long_document(200));
        QScrollBar *editor_bar = w->editor->verticalScrollBar();
        QScrollBar *preview_bar = w->preview->verticalScrollBar();
        const int range = editor_bar->maximum() - editor_bar->minimum();
        // Keeps the integer steps below meaningful: a range of 1001 gives 5, 9 and 15, and 15 /
        // 1001 is still above a hundredth.
        QVERIFY(range > 1000);

        editor_bar->setValue(range / 200);
        QCOMPARE(preview_bar->value(), 0);
        QCOMPARE(w->last_scroll_position, 0.0);

        // Creeping on in steps below a hundredth still follows once the total exceeds one.
        editor_bar->setValue(range * 9 / 1000);
        QCOMPARE(preview_bar->value(), 0);
        // This step is only about 0.006 long, but the distance is taken from the stored fraction,
        // still 0.0, so it counts as about 0.015 and is followed.
        editor_bar->setValue(range * 15 / 1000);
        const double fraction = fraction_of(editor_bar);
        QVERIFY(fraction > 0.01);
        QCOMPARE(preview_bar->value(), expected_value(preview_bar, fraction));
        QCOMPARE(w->last_scroll_position, fraction);
    }

    void scrolling_to_the_end_reaches_the_other_end_data()
    {
        QTest::addColumn<bool>("scroll_editor");
        QTest::newRow("preview to its end") << false;
        QTest::newRow("editor to its end") << true;
    }
    void scrolling_to_the_end_reaches_the_other_end()
    {
        QFETCH(bool, scroll_editor);
        TestEnv t;
        auto w = shown_window(t, long_document(200));
        QScrollBar *editor_bar = w->editor->verticalScrollBar();
        QScrollBar *preview_bar = w->preview->verticalScrollBar();
        QScrollBar *moved = scroll_editor ? editor_bar : preview_bar;
        QScrollBar *other = scroll_editor ? preview_bar : editor_bar;
        // Without a range the other bar would be at its end already and the check would prove
        // nothing.
        QVERIFY(other->maximum() > 0);
        moved->setValue(moved->maximum());
        // A fraction of 1.0 gives the exact maximum, so truncation costs no last line here.
        QCOMPARE(other->value(), other->maximum());
        QCOMPARE(w->last_scroll_position, 1.0);
        moved->setValue(moved->minimum());
        QCOMPARE(other->value(), other->minimum());
    }

    void a_document_that_fits_never_moves_the_other_pane()
    {
        TestEnv t;
        // Few editor lines, but headings the preview draws large enough to need scrolling.
        QString text;
        for (int i = 0; i < 12; ++i)
            text += QStringLiteral("# Heading %1\n").arg(i);
        auto w = shown_window(t, text);
        QScrollBar *editor_bar = w->editor->verticalScrollBar();
        QScrollBar *preview_bar = w->preview->verticalScrollBar();
        // Confirms the premise: the editor has no range, so no fraction can be turned into a
        // position for it.
        QCOMPARE(editor_bar->maximum(), editor_bar->minimum());
        QVERIFY(preview_bar->maximum() > 0);

        preview_bar->setValue(preview_bar->maximum());
        QCOMPARE(editor_bar->value(), 0);
        // The fraction is stored even though the editor had nowhere to go.
        QCOMPARE(w->last_scroll_position, 1.0);
        // Back at the top the coupling still answers: no undefined fraction was stored.
        preview_bar->setValue(preview_bar->maximum() / 2);
        QCOMPARE(w->last_scroll_position, fraction_of(preview_bar));
        QCOMPARE(editor_bar->value(), 0);
    }

    void a_preview_that_fits_is_never_moved()
    {
        TestEnv t;
        // A long editor text that renders to nothing: an HTML comment block.
        QString text = QStringLiteral("<!--\n");
        for (int i = 0; i < 300; ++i)
            text += QStringLiteral("hidden line %1\n").arg(i);
        text += QStringLiteral("-->\n");
        auto w = shown_window(t, text);
        QScrollBar *editor_bar = w->editor->verticalScrollBar();
        QScrollBar *preview_bar = w->preview->verticalScrollBar();
        QVERIFY(editor_bar->maximum() > 1000);
        QCOMPARE(preview_bar->maximum(), preview_bar->minimum());
        editor_bar->setValue(editor_bar->maximum() / 2);
        QCOMPARE(preview_bar->value(), preview_bar->minimum());
        // The stored fraction follows the editor although the preview stays put, so the next
        // editor move is measured from here.
        QCOMPARE(w->last_scroll_position, fraction_of(editor_bar));
        QCOMPARE(editor_bar->value(), editor_bar->maximum() / 2);
    }

    void only_the_scrolled_pane_moves_while_a_refresh_takes_over()
    {
        TestEnv t;
        auto w = shown_window(t, long_document(150));
        QScrollBar *editor_bar = w->editor->verticalScrollBar();
        QScrollBar *preview_bar = w->preview->verticalScrollBar();
        // Created before the key press so that the replacement it triggers cannot be missed.
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        QTest::keyClicks(w->editor, QStringLiteral("x"));
        // Runs the event loop until the edit has suspended the coupling; the moves below must fall
        // inside that period.
        QTRY_VERIFY_WITH_TIMEOUT(!w->scroll_sync_enabled, 2000);

        editor_bar->setValue(editor_bar->maximum() / 2);
        QCOMPARE(preview_bar->value(), 0);
        preview_bar->setValue(preview_bar->maximum() * 8 / 10);
        QCOMPARE(editor_bar->value(), editor_bar->maximum() / 2);
        QCOMPARE(w->last_scroll_position, 0.0);

        // The content replacement and its late re-applications move the preview's bar; none of
        // that reaches the editor.
        QVERIFY(wait_for_emissions(replaced, 1, 2000));
        // The replacement signal and the end of the suspension are separate events, so both are
        // awaited before the editor is checked.
        QTRY_VERIFY_WITH_TIMEOUT(w->scroll_sync_enabled, 2000);
        QCOMPARE(editor_bar->value(), editor_bar->maximum() / 2);

        // Once the suspension is over the coupling works again.
        editor_bar->setValue(editor_bar->maximum() / 10);
        QCOMPARE(preview_bar->value(), expected_value(preview_bar, fraction_of(editor_bar)));
    }

    void editor_scrolls_refresh_the_position_text()
    {
        TestEnv t;
        auto w = shown_window(t, long_document(200));
        QScrollBar *editor_bar = w->editor->verticalScrollBar();
        const QRegularExpression position_text(QStringLiteral("^\\d+/\\d+\\(\\d+/\\d+\\)$"));

        // A message that cannot match the pattern, so a match afterwards proves that the scroll
        // wrote a new text.
        w->status_bar->showMessage(QStringLiteral("Zoom: 150%"));
        // Within the dead band the position text is refreshed all the same.
        editor_bar->setValue(1);
        QVERIFY2(position_text.match(w->status_bar->currentMessage()).hasMatch(),
                 qPrintable(w->status_bar->currentMessage()));

        w->status_bar->showMessage(QStringLiteral("Zoom: 150%"));
        w->scroll_sync_enabled = false;
        editor_bar->setValue(editor_bar->maximum() / 2);
        // Suspension stops the position text as well, not just the other pane.
        QCOMPARE(w->status_bar->currentMessage(), QStringLiteral("Zoom: 150%"));

        // The preview's direction does not touch it (a move within the dead band moves nothing else).
        w->scroll_sync_enabled = true;
        // The earlier editor moves left the stored fraction at 0.0, so one step stays in the dead
        // band. A larger move would scroll the editor, and that would rewrite the message.
        w->preview->verticalScrollBar()->setValue(1);
        QCOMPARE(w->status_bar->currentMessage(), QStringLiteral("Zoom: 150%"));
    }

    // A pane that is not there is reported on the console and the coupling carries on.
    void failures_go_to_the_console_data()
    {
        QTest::addColumn<bool>("drop_editor");
        // Selects the call in the switch of the test below; the row's flag removes the pane which
        // that call needs.
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("line");
        QTest::newRow("editor scroll") << true << 0 << "[SCROLL_SYNC] Error in editor scroll: ";
        QTest::newRow("preview scroll") << false << 1 << "[SCROLL_SYNC] Error in preview scroll: ";
        QTest::newRow("scrolling preview") << false << 2 << "[SCROLL_SYNC] Error scrolling preview: ";
        QTest::newRow("scrolling editor") << true << 3 << "[SCROLL_SYNC] Error scrolling editor: ";
    }
    void failures_go_to_the_console()
    {
        QFETCH(bool, drop_editor);
        QFETCH(int, operation);
        QFETCH(QString, line);
        TestEnv t;
        auto w = shown_window(t, long_document(50));
        // The window's pointers are only borrowed for the test, so the panes stay alive while the
        // members are null.
        DragDropTextEdit *editor = w->editor;
        PreviewBrowser *preview = w->preview;
        if (drop_editor)
            w->editor = nullptr;
        else
            w->preview = nullptr;
        // Starts after the window is up, so output from building it does not count towards the
        // single expected line.
        ConsoleCapture console;
        switch (operation) {
        case 0: w->on_editor_scroll(); break;
        case 1: w->on_preview_scroll(0); break;
        case 2: w->scroll_preview_to_percentage(0.5); break;
        case 3: w->scroll_editor_to_percentage(0.5); break;
        }
        // Put back before the first check, because a failing check returns at once and would leave
        // the window with a null pane.
        w->editor = editor;
        w->preview = preview;
        // Exactly one line is allowed, and only its start is compared, so the wording after the
        // prefix is free to vary.
        QVERIFY2(console.lines().size() == 1 && console.lines().first().startsWith(line),
                 qPrintable(console.lines().join(QLatin1Char('\n'))));
        // Still coupled afterwards.
        w->editor->verticalScrollBar()->setValue(w->editor->verticalScrollBar()->maximum());
        QCOMPARE(w->preview->verticalScrollBar()->value(), w->preview->verticalScrollBar()->maximum());
    }
};

// Supplies main with the application object that widgets need. The moc include has to follow
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestScrollSync)
#include "tst_scroll_sync.moc"
