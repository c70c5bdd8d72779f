/*
 * Checks the rules behind Tab, Shift+Tab, Return and Backspace as pure functions, without an
 * editor. A rule takes a text with anchor and position and returns a plan of changes plus the new
 * selection; the helpers carry the plan out on a string and compare the marked result. In the
 * examples ‸ is the caret, « the anchor and » the moving end, so a backward selection starts with
 * ». The last pair of slots covers finding the text that an edit removed.
 */
#include "editor/editing_rules.h"
#include "support/marked_text.h"

#include <QTest>

namespace {

// Carries the changes out in the order given, on the text as the earlier ones left it, so a plan
// must choose its order or its positions to suit. Anchor and position refer to the finished text.
QString apply(QString text, const TextEditPlan &plan)
{
    for (const TextChange &c : plan.changes)
        text.replace(c.position, c.remove, c.insert);
    return marked(text, plan.anchor, plan.position);
}

// Serves the rules that return a plan outright. plan_backspace may return none, so its test does
// these steps itself.
template <typename Rule>
QString run(Rule rule, const QString &before)
{
    const MarkedText m = parse_marked(before);
    return apply(m.text, rule(m.text, m.anchor, m.position));
}

} // namespace

// Every rule has a table of before and after texts, named for the point the row makes. A change to
// a rule should show up as a changed row here.
class TestEditingRules : public QObject
{
    Q_OBJECT
private slots:
    // After any leading white space, a list item starts with -, +, *, > or a single digit and a
    // dot. No space is needed after the mark, so even "1.5" counts, while "10. a" does not because
    // of its second digit.
    void list_item_lines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("list_item");
        QTest::newRow("dash") << "- a" << true;
        QTest::newRow("indented star") << "   * a" << true;
        QTest::newRow("plus alone") << "+" << true;
        QTest::newRow("quote") << "> said" << true;
        QTest::newRow("tab before dash") << "\t- a" << true;
        QTest::newRow("one dot") << "1. a" << true;
        QTest::newRow("digit dot only") << "7." << true;
        QTest::newRow("decimal") << "1.5" << true;
        QTest::newRow("two digits") << "10. a" << false;
        QTest::newRow("digit without dot") << "1) a" << false;
        QTest::newRow("plain") << "text - not" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "    " << false;
    }
    void list_item_lines()
    {
        QFETCH(QString, line);
        QFETCH(bool, list_item);
        QCOMPARE(is_list_item_line(line), list_item);
    }

    // Outside lists, Tab fills up with spaces to the next multiple of four: column 6 goes to 8,
    // and column 4 gets a full four. On a list line the four spaces go to the start of the line,
    // wherever the caret stands.
    void tab_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("column 6 to 8") << "abcdef‸" << "abcdef  ‸";
        QTest::newRow("column 3 to 4") << "abc‸" << "abc ‸";
        QTest::newRow("column 4 to 8") << "abcd‸" << "abcd    ‸";
        QTest::newRow("column 0") << "‸x" << "    ‸x";
        // The caret is at position 11 of the text but at column 2 of its line. The column gives
        // two spaces; the position would have given one.
        QTest::newRow("column counts from the line start") << "abcdefgh\nab‸c" << "abcdefgh\nab  ‸c";
        QTest::newRow("list item gets four at its start") << "  - it‸em" << "      - it‸em";
        QTest::newRow("numbered item") << "1. a‸" << "    1. a‸";
        QTest::newRow("quote line") << "> q‸" << "    > q‸";
        QTest::newRow("ten is not a list item") << "10. a‸" << "10. a   ‸";
        QTest::newRow("blank line is not a list item") << "   ‸" << "    ‸";
        QTest::newRow("only the caret's line") << "- a\n‸b" << "- a\n    ‸b";
        QTest::newRow("selection indents only list lines") << "«- a\ntext»" << "«    - a\ntext»";
        QTest::newRow("backward selection keeps its direction") << "»- a\ntext«" << "»    - a\ntext«";
        QTest::newRow("plain lines leave the selection alone") << "o«ne\ntwo\nthr»ee" << "o«ne\ntwo\nthr»ee";
        QTest::newRow("selection ending at a line start takes that line") << "«one\n»- b" << "«one\n    »- b";
        // The anchor stays at 3 although its line moved right, so it ends up inside the new
        // indentation. The other end moves by both indentations, from 8 to 16.
        QTest::newRow("start keeps its old offset") << "- a«b\n- c»d" << "   « - ab\n    - c»d";
    }
    void tab()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QCOMPARE(run(plan_tab, before), after);
    }

    // Only lines that begin with at least four spaces lose any, and they lose exactly four. A
    // selection touches all its lines, a bare caret just its own.
    void shift_tab_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("three spaces stay") << "   ‸x" << "   ‸x";
        QTest::newRow("six leave two") << "      ‸x" << "  ‸x";
        QTest::newRow("caret past column 4 moves left four") << "      x‸" << "  x‸";
        QTest::newRow("caret at column 4 goes to the line start") << "    ‸x" << "‸x";
        QTest::newRow("caret at column 0") << "‸    x" << "‸x";
        QTest::newRow("caret's line only") << "    a\n    b‸" << "    a\nb‸";
        QTest::newRow("every indented selected line") << "«    a\nb\n    c»" << "«a\nb\nc»";
        QTest::newRow("backward selection") << "»    a\n    b«" << "»a\nb«";
        QTest::newRow("unindented selection stays") << "«  a\nb»" << "«  a\nb»";
        // The start keeps its offset 4. The end would go from 10 to 2 after losing eight, which is
        // before the start, so it is held at 4 and the selection closes to a caret.
        QTest::newRow("end not before the start") << "    «  a\n  »  b" << "  a\n‸b";
        // Only three characters remain, so the start at 4 is brought back to 3, the end of the
        // text, and the other end joins it.
        QTest::newRow("selection inside the removed indentation") << "    «  »x" << "  x‸";
    }
    void shift_tab()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QCOMPARE(run(plan_shift_tab, before), after);
    }

    // Return repeats the indentation of a code line and the mark of an item that starts with "- "
    // or "1. "; other list marks just break the line. Numbers do not count up, and an empty item
    // is continued rather than ended.
    void return_key_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("indented code") << "    code‸" << "    code\n    ‸";
        QTest::newRow("indented dash item") << "   - x‸" << "   - x\n   - ‸";
        QTest::newRow("numbered item continues with one") << "  1. a‸" << "  1. a\n  1. ‸";
        QTest::newRow("ten only breaks") << "10. x‸" << "10. x\n‸";
        QTest::newRow("two is not continued") << "2. a‸" << "2. a\n‸";
        QTest::newRow("star is not continued") << "* a‸" << "* a\n‸";
        QTest::newRow("empty item continues") << "- ‸" << "- \n- ‸";
        // The rule reads the complete line, so even a caret in front of the dash produces a new
        // mark, followed by the old one.
        QTest::newRow("whole line decides, not the caret") << "‸- item" << "\n- ‸- item";
        QTest::newRow("two spaces are not indentation") << "  x‸" << "  x\n‸";
        QTest::newRow("tab ends the space count") << "\t- a‸" << "\t- a\n‸";
        QTest::newRow("mid-line in code") << "    co‸de" << "    co\n    ‸de";
        QTest::newRow("selection is replaced") << "- a«bc»" << "- a\n- ‸";
    }
    void return_key()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QCOMPARE(run(plan_return, before), after);
    }

    // What counts is the run of spaces directly before the caret, within its line. Four or eight
    // lose four, five or six lose one, and three are left to the ordinary key, as is any
    // selection.
    void backspace_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");  // empty: the ordinary Backspace
        QTest::newRow("six lose one") << "      ‸" << "     ‸";
        QTest::newRow("five lose one") << "     ‸" << "    ‸";
        QTest::newRow("four lose four") << "    ‸" << "‸";
        QTest::newRow("eight lose four") << "        ‸" << "    ‸";
        // The caret is at column 6, yet all four spaces go, because the run is four long.
        QTest::newRow("run length, not column") << "ab    ‸" << "ab‸";
        QTest::newRow("before text on the line") << "x\n    ‸y" << "x\n‸y";
        QTest::newRow("three are ordinary") << "   ‸" << "";
        QTest::newRow("run stops at the line start") << "    \n‸" << "";
        QTest::newRow("run stops at other characters") << "    x   ‸" << "";
        QTest::newRow("selection is ordinary") << "  «    »" << "";
    }
    void backspace()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        const MarkedText m = parse_marked(before);
        const std::optional<TextEditPlan> plan = plan_backspace(m.text, m.anchor, m.position);
        // An absent plan is compared as an empty string. A real plan cannot be mistaken for it, as
        // its result contains at least the caret mark.
        QCOMPARE(plan ? apply(m.text, *plan) : QString(), after);
    }

    // The removed part is what lies between the longest common start and the longest common end.
    // The end may only use what the start has left over in the shorter text.
    void removed_text_between_versions_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("removed");
        QTest::newRow("middle") << "abcdef" << "abef" << "cd";
        QTest::newRow("repeated letter") << "aaa" << "aa" << "a";
        QTest::newRow("prefix and suffix may not overlap") << "abab" << "ab" << "ab";
        // The common start takes the single "a" of the new text, so nothing is left for a common
        // end and "Xa" counts as removed, not "aX".
        QTest::newRow("overlap limited by the shorter text") << "aXa" << "a" << "Xa";
        QTest::newRow("everything") << "hello" << "" << "hello";
        QTest::newRow("a reference") << "x\n![a](b.png)\ny" << "x\n\ny" << "![a](b.png)";
        QTest::newRow("replaced by shorter") << "one TWO three" << "one 2 three" << "TWO";
    }
    void removed_text_between_versions()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, removed);
        QCOMPARE(removed_text(before, after), removed);
    }
};

// Runs without any application object, which suffices because the rules touch neither events nor
// widgets.
QTEST_APPLESS_MAIN(TestEditingRules)
#include "tst_editing_rules.moc"
