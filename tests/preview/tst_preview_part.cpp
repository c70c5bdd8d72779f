/*
 * Checks how a long text is cut down to the part the preview shows. preview_part takes a position
 * and a wished size and returns a TextPart: offsets in UTF-16 units from begin up to, but not
 * including, end, with the text's total and the part's line numbers. The cut must not change how
 * the part's blocks render, so parts are also converted and looked up in the whole page.
 * footnotes_from_outside supplies note definitions the part refers to but does not hold, and
 * part_holds_view tells whether a part still suits the scroll position.
 */
#include "preview/markdown_converter.h"
#include "preview/preview_part.h"

#include <QTest>

namespace {

// A manuscript with every kind of block whose inside a cut could change: fenced code holding
// blank lines and lines that would be headings or lists outside it, an HTML comment and a <pre>
// running over blank lines, a list with an indented paragraph, indented code, a table.
QString tricky_manuscript()
{
    QString text;
    for (int i = 0; i < 12; ++i) {
        // The chapter's number goes into its blocks, so HTML made from one chapter is not found by
        // chance in another.
        text += QStringLiteral("## Chapter %1\n\nA paragraph of chapter %1.\n\n").arg(i);
        text += QStringLiteral("```\ncode %1\n\n# not a heading\n\n- not a list\n```\n\n").arg(i);
        // The three backticks are content here: a fence of four tildes ends only at tildes, at
        // least as many.
        text += QStringLiteral("~~~~ text\n```\n\nstill fenced %1\n~~~~\n\n").arg(i);
        text += QStringLiteral("<!-- comment %1\n\n# hidden heading\n-->\n\n").arg(i);
        text += QStringLiteral("<pre>\npre %1\n\n# in pre\n</pre>\n\n").arg(i);
        text += QStringLiteral("- item %1\n\n  indented paragraph of the item\n\n").arg(i);
        text += QStringLiteral("    indented code %1\n\n    more code\n\n").arg(i);
        text += QStringLiteral("| a | b |\n|---|---|\n| %1 | x |\n\n> quote %1\n\n").arg(i);
    }
    return text;
}

// Aborts if the needle is missing: a position of -1 would otherwise go on into the test as an
// offset. QVERIFY cannot be used here, as it returns without a value.
qsizetype at(const QString &text, const char *needle)
{
    const qsizetype i = text.indexOf(QLatin1String(needle));
    if (i < 0)
        qFatal("no %s in the fixture", needle);
    return i;
}

} // namespace

class TestPreviewPart : public QObject
{
    Q_OBJECT

private slots:
    void cuts_where_a_block_may_begin_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("from");   // the part is asked to begin at this text
        QTest::addColumn<int>("characters");
        QTest::addColumn<QString>("begin");  // and begins at this one ("" for the start)
        QTest::addColumn<QString>("end");    // and ends before this one ("" for the end)

        // The blocks start at 0, 6, 12 and 18, and the text is 23 long.
        const QString blocks = QStringLiteral("aaaa\n\nbbbb\n\ncccc\n\ndddd\n");
        QTest::newRow("a short text is whole") << blocks << "" << 1000 << "" << "";
        // "bb" followed by a line feed is at 8, so the part goes back to 6. The size counts from
        // there, not from 8: 6 + 5 = 11, and the next block start is 12.
        QTest::newRow("from the block holding the start") << blocks << "bb\n" << 5 << "bbbb" << "cccc";
        // 6 + 7 = 13 lies past the start of "cccc" at 12, so the part runs on to 18.
        QTest::newRow("to the first block start far enough on") << blocks << "bbbb" << 7 << "bbbb" << "dddd";
        QTest::newRow("the last part runs to the end") << blocks << "dd\n" << 5 << "dddd" << "";
        // The fence opens at 7, and 7 + 10 = 17 is exactly where "# title" starts. That is still
        // code, so the end moves on to "after" at 30.
        QTest::newRow("never inside fenced code")
            << QStringLiteral("intro\n\n```\ncode\n\n# title\n```\n\nafter\n") << "# title" << 10 << "```" << "after";
        QTest::newRow("a longer fence is not closed by a shorter one")
            << QStringLiteral("intro\n\n````\n```\n\ninside\n````\n\nafter\n") << "inside" << 10 << "````" << "after";
        // The paragraph's indentation makes it part of the item, so a part asked for at "more"
        // begins with the item, at 0.
        QTest::newRow("never before an item's indented paragraph")
            << QStringLiteral("- item\n\n  more of the item\n\nnext\n") << "more" << 10 << "" << "next";
        QTest::newRow("never inside an HTML comment")
            << QStringLiteral("top\n\n<!--\n\nhidden\n-->\n\nshown\n") << "hidden" << 10 << "<!--" << "shown";
        QTest::newRow("never inside <pre>")
            << QStringLiteral("top\n\n<pre>\n\n# in pre\n</pre>\n\nshown\n") << "# in pre" << 10 << "<pre>" << "shown";
        // A part holds at most four times the characters asked for; one that can reach the end
        // runs to it.
        QTest::newRow("no block start near: begins at a line start")
            << QStringLiteral("l1 xxxx\nl2 xxxx\nl3 xxxx\nl4 xxxx\nl5 xxxx\n") << "l4 x" << 5 << "l4" << "";
    }
    void cuts_where_a_block_may_begin()
    {
        QFETCH(QString, text);
        QFETCH(QString, from);
        QFETCH(int, characters);
        QFETCH(QString, begin);
        QFETCH(QString, end);
        const TextPart part = preview_part(text, from.isEmpty() ? 0 : text.indexOf(from), characters);
        QCOMPARE(part.total, text.size());
        // Comparing the text before the cut, with "|" marking the place, makes a failure show
        // where the cut fell. Each marker is looked up by its first occurrence, so it must not
        // appear earlier in the text.
        QCOMPARE(text.left(part.begin) + QLatin1Char('|'),
                 (begin.isEmpty() ? QString() : text.left(text.indexOf(begin))) + QLatin1Char('|'));
        QCOMPARE(text.left(part.end) + QLatin1Char('|'),
                 (end.isEmpty() ? text : text.left(text.indexOf(end))) + QLatin1Char('|'));
    }

    void every_part_renders_as_it_does_within_the_whole()
    {
        const QString text = tricky_manuscript();
        MarkdownConverter converter;
        const QString whole = converter.to_html(text);
        // Steps of 37 characters make the requests fall at varying places, in the middle of lines
        // and blocks as well as at their starts.
        for (qsizetype from = 0; from < text.size(); from += 37) {
            const TextPart part = preview_part(text, from, 150);
            QVERIFY(part.begin <= from);
            QVERIFY(part.end > part.begin);
            const QString html = converter.to_html(text.mid(part.begin, part.end - part.begin));
            // A cut inside a fence, for instance, would turn "# not a heading" into a heading, and
            // that HTML does not occur in the whole page.
            if (!whole.contains(html))
                QFAIL(qPrintable(QStringLiteral("the part from %1 to %2 renders differently:\n%3")
                                     .arg(part.begin).arg(part.end).arg(html)));
        }
    }

    void footnotes_defined_outside_come_with_the_part_data()
    {
        // The part is the text up to the first "@@"; the rest of the text lies outside it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("appended");
        // The added text opens with a blank line, so the definition cannot run into the part's
        // last paragraph.
        QTest::newRow("a note at the end of the text")
            << "Words[^1].\n\n@@Other.\n\n[^1]: The note.\n" << "\n\n[^1]: The note.\n";
        QTest::newRow("a note inside the part") << "Words[^1].\n\n[^1]: Here.\n\n@@Other.\n" << "";
        QTest::newRow("a label defined nowhere") << "Words[^x].\n\n@@Other.\n" << "";
        // "[^a]:" at the start of a line defines a note and does not call for one, so nothing has
        // to be fetched.
        QTest::newRow("a definition is not a reference") << "[^a]: Here.\n\n@@[^b]: There.\n" << "";
        // The note takes in unindented lines directly below it and, after a blank line, only an
        // indented paragraph. "Not the note." is neither.
        QTest::newRow("continued lines and an indented paragraph")
            << "Words[^n].\n\n@@[^n]: first line\nlazy line\n  indented line\n\n    second paragraph\n\nNot the note.\n"
            << "\n\n[^n]: first line\nlazy line\n  indented line\n\n    second paragraph\n";
        QTest::newRow("a heading ends it") << "Words[^n].\n\n@@[^n]: note\n# Heading\n" << "\n\n[^n]: note\n";
        QTest::newRow("the next definition ends it")
            << "Words[^a].\n\n@@[^a]: one\n[^b]: two\n" << "\n\n[^a]: one\n";
        // Both references match the one definition whatever their case, and it must be added only
        // once.
        QTest::newRow("labels regardless of case, one definition for both")
            << "[^Note] and [^note].\n\n@@[^NOTE]: x\n" << "\n\n[^NOTE]: x\n";
        QTest::newRow("the first of two definitions")
            << "Words[^a].\n\n@@[^a]: first\n\n[^a]: second\n" << "\n\n[^a]: first\n";
        // The references come as b, a, but the definitions keep their order in the text: a, b.
        QTest::newRow("in the order of the text")
            << "[^b] [^a]\n\n@@[^a]: A\n\n[^b]: B\n" << "\n\n[^a]: A\n\n[^b]: B\n";
    }

    void footnotes_defined_outside_come_with_the_part()
    {
        QFETCH(QString, text);
        QFETCH(QString, appended);
        // The marker is removed before the part is made, so that cut and total are offsets into
        // the text as it is passed on.
        const qsizetype cut = text.indexOf(QStringLiteral("@@"));
        text.remove(cut, 2);
        const TextPart part{0, cut, text.size(), 1, 1};
        QCOMPARE(footnotes_from_outside(text, part), appended);
        if (!appended.isEmpty()) {
            // What the page shows: footnotes, not their labels.
            const QString html = MarkdownConverter().to_html(text.left(cut) + appended);
            // A label left in the page would mean that a reference had found no definition.
            QVERIFY2(html.contains(QStringLiteral("footnote")) && !html.contains(QStringLiteral("[^")), qPrintable(html));
        }
    }

    void a_text_without_block_starts_is_still_cut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("begin");
        QTest::addColumn<int>("end");
        // With no line start near, the part begins at the position asked for and ends after 4 * 10
        // characters: 500 to 540.
        QTest::newRow("one long line: cut inside it, at four times the size")
            << QString(1000, QLatin1Char('x')) << 500 << 10 << 500 << 540;
        // U+1F600, two UTF-16 units each: neither end may fall between the two.
        QString faces;
        for (int i = 0; i < 200; ++i)
            faces += QString::fromUcs4(U"\U0001F600");
        // 101 falls between the two units of a character, so the part begins at 100; 4 * 5 units
        // more give 120, again between characters.
        QTest::newRow("never between a surrogate pair") << faces << 101 << 5 << 100 << 120;
        // At the end of the text nothing follows, so the part reaches back by the wished size:
        // 1000 - 10 = 990.
        QTest::newRow("asked for the very end of one long line: not empty")
            << QString(1000, QLatin1Char('x')) << 1000 << 10 << 990 << 1000;
        QTest::newRow("an unclosed fence: cut at a line start")
            << QStringLiteral("```\n") + QStringLiteral("code line\n").repeated(100) << 505 << 10 << 504 << 514;
    }
    void a_text_without_block_starts_is_still_cut()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, characters);
        QFETCH(int, begin);
        QFETCH(int, end);
        const TextPart part = preview_part(text, from, characters);
        QCOMPARE(part.begin, qsizetype(begin));
        QCOMPARE(part.end, qsizetype(end));
        QVERIFY(part.end - part.begin <= 4 * characters);
    }

    void a_part_knows_its_lines_and_frames_itself()
    {
        const QString text = QStringLiteral("one\n\ntwo\nthree\n\nfour\n\nfive\n");
        const TextPart part = preview_part(text, at(text, "two"), 8);
        QCOMPARE(text.mid(part.begin, part.end - part.begin), QStringLiteral("two\nthree\n\n"));
        // Lines count from 1, and the blank line that closes the part belongs to it: "two",
        // "three" and the empty line are 3 to 5.
        QCOMPARE(part.first_line, 3);
        QCOMPARE(part.last_line, 5);
        QVERIFY(!part.whole());
        QVERIFY(preview_part_header(part).contains(QStringLiteral("（3〜5 行目）")));
        QVERIFY(preview_part_footer(part).contains(QStringLiteral("エディタをスクロール")));

        const TextPart last = preview_part(text, at(text, "five"), 100);
        QCOMPARE(last.end, text.size());
        // The line feed at the end of the text does not open a ninth line.
        QCOMPARE(last.last_line, 8);
        QVERIFY(preview_part_footer(last).isEmpty());
        QVERIFY(preview_part(text, 0, 1000).whole());
    }

    void the_part_follows_a_view_that_leaves_its_middle_data()
    {
        QTest::addColumn<int>("begin");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("top");
        QTest::addColumn<bool>("holds");
        QTest::newRow("in the middle") << 1000 << 2000 << 5000 << 1500 << true;
        // The part is 1000 long, so a fifth is 200 and the view may move between 1200 and 1800.
        // 1100 is too near the beginning.
        QTest::newRow("in the first fifth") << 1000 << 2000 << 5000 << 1100 << false;
        QTest::newRow("in the last fifth") << 1000 << 2000 << 5000 << 1900 << false;
        QTest::newRow("before the part") << 1000 << 2000 << 5000 << 10 << false;
        QTest::newRow("past the part") << 1000 << 2000 << 5000 << 2500 << false;
        // Nothing comes before this part, so a view in its first fifth gives no reason for another
        // one. The same holds for the last fifth at the end of the text.
        QTest::newRow("at the top of the text") << 0 << 1000 << 5000 << 0 << true;
        QTest::newRow("at the end of the text") << 4000 << 5000 << 5000 << 4990 << true;
    }
    void the_part_follows_a_view_that_leaves_its_middle()
    {
        QFETCH(int, begin);
        QFETCH(int, end);
        QFETCH(int, total);
        QFETCH(int, top);
        QFETCH(bool, holds);
        TextPart part;
        part.begin = begin;
        part.end = end;
        part.total = total;
        QCOMPARE(part_holds_view(part, top), holds);
    }
};

QTEST_GUILESS_MAIN(TestPreviewPart)
#include "tst_preview_part.moc"
