/*
 * Pins down the text analysis behind the outline and the counter with tables of input and expected
 * result, without a window. Headings are flattened to one string per text so that level, title and
 * position are compared together. The counting tests cover characters, words, paragraphs and
 * manuscript sheets, which come from a single call, and check the separate character counter
 * against it.
 */
#include "editor/writing_measures.h"

#include <QTest>

// The outline and the counts, from text alone.
class TestWritingMeasures : public QObject
{
    Q_OBJECT

    static QString outline_of(const QString &text)
    {
        // Builds entries such as "2:B@4", joined by " | ". A text without headings gives an empty
        // string.
        QStringList out;
        for (const Heading &h : extract_headings(text))
            out << QStringLiteral("%1:%2@%3").arg(h.level).arg(h.title).arg(h.position);
        return out.join(QStringLiteral(" | "));
    }

private slots:
    void headings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("outline");  // level:title@position
        // Positions are offsets into the whole text: "# A" and its line break take 4 characters,
        // "## B" and its break 5 more, so F starts at 9. Seven marks are one too many.
        QTest::newRow("atx levels") << "# A\n## B\n###### F\n####### no" << "1:A@0 | 2:B@4 | 6:F@9";
        // A closing run of hashes goes only when a space stands before it, so "x#" keeps its hash.
        // The first line has 13 characters and a break, which puts the second at 14.
        QTest::newRow("closing hashes dropped, a hash in the title kept") << "## C# と F# ##\n# x#"
                                                                           << "2:C# と F#@0 | 1:x#@14";
        QTest::newRow("no space after the marks is no heading") << "#見出し\n#\tタブ" << "1:タブ@5";
        // The position is the start of the line, 0, and not that of the mark behind the indent.
        QTest::newRow("up to three spaces of indent") << "   # yes\n    # code" << "1:yes@0";
        // An underlined heading is placed at its text and not at the underline: 6 + 6 + 1
        // characters come before "Sub 章".
        QTest::newRow("setext") << "Title\n=====\n\nSub 章\n---\n" << "1:Title@0 | 2:Sub 章@13";
        QTest::newRow("a rule after a blank line is no heading") << "text\n\n---\n\n***" << "";
        QTest::newRow("a list item over dashes is no heading") << "- item\n---" << "";
        QTest::newRow("backtick fence") << "```\n# not\n```\n# yes" << "1:yes@14";
        // The fence opens with four tildes, so neither the backticks nor the three tildes close it
        // and "# b" is still code. The fourth-last line break aside, only "# c" at 26 is a
        // heading.
        QTest::newRow("tilde fence closed only by tildes, long enough")
            << "~~~~\n# a\n```\n~~~\n# b\n~~~~\n# c" << "1:c@26";
        QTest::newRow("an unclosed fence runs to the end") << "# a\n```\n# b" << "1:a@0";
        // The carriage return counts in the position, so B starts at 5 and not at 4, but it must
        // not end up in the title.
        QTest::newRow("CR LF") << "# A\r\nB\r\n===\r\n" << "1:A@0 | 1:B@5";
        QTest::newRow("ruby-like brackets and emoji") << "# ｜漢字《かんじ》の章 📖" << "1:｜漢字《かんじ》の章 📖@0";
        QTest::newRow("empty") << "" << "";
    }
    void headings()
    {
        QFETCH(QString, text);
        QFETCH(QString, outline);
        QCOMPARE(outline_of(text), outline);
    }

    void the_heading_above_the_caret()
    {
        // A starts at 6 and B at 15. The caret counts as under a heading from the heading's first
        // character on, so 6 gives A, 14 still gives A and 16 gives B.
        const QList<Heading> h = extract_headings(QStringLiteral("intro\n# A\ntext\n## B\nmore"));
        QCOMPARE(heading_at(h, 0), -1);
        QCOMPARE(heading_at(h, 6), 0);
        QCOMPARE(heading_at(h, 14), 0);
        QCOMPARE(heading_at(h, 16), 1);
        // A position far behind the end belongs to the last heading; -1 stands for a caret above
        // the first heading or a text without any.
        QCOMPARE(heading_at(h, 1000), 1);
        QCOMPARE(heading_at({}, 3), -1);
    }

    void counts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("characters");
        QTest::addColumn<qsizetype>("with_spaces");
        QTest::addColumn<qsizetype>("words");
        QTest::addColumn<qsizetype>("paragraphs");
        QTest::newRow("japanese") << "吾輩は猫である。" << qsizetype(8) << qsizetype(8) << qsizetype(0) << qsizetype(1);
        // The middle line reads 太字と斜体、code, which is 10 characters. The quote and the list item
        // follow each other without a blank line and so make one paragraph together.
        QTest::newRow("markup left out") << "# 見出し\n\n**太字**と*斜体*、`code`\n\n> 引用\n- 項目"
                                         << qsizetype(3 + 10 + 2 + 2) << qsizetype(17) << qsizetype(1) << qsizetype(3);
        QTest::newRow("links and images read as their text") << "[リンク](http://x/y) ![図](a.png)"
                                                            << qsizetype(4) << qsizetype(5) << qsizetype(0) << qsizetype(1);
        // Counted as a reader sees it: the joined family is one character and e with its accent
        // another, plus the space in the second figure.
        QTest::newRow("an emoji sequence and a combined letter count once")
            << "👩‍👩‍👧 e\u0301" << qsizetype(2) << qsizetype(3) << qsizetype(1) << qsizetype(1);
        // An apostrophe inside a word doesn't split it, hence 6 words. The 28 characters include 5
        // spaces, which leaves 23.
        QTest::newRow("latin words") << "It's a dog's life, isn't it?" << qsizetype(23) << qsizetype(28) << qsizetype(6)
                                     << qsizetype(1);
        // Line breaks are left out even of the count with spaces, and several blank lines in a row
        // separate paragraphs only once.
        QTest::newRow("CR LF and blank lines") << "a\r\n\r\n\r\nb\r\n" << qsizetype(2) << qsizetype(2) << qsizetype(2)
                                               << qsizetype(2);
        QTest::newRow("code is text, fences are not") << "```\nint x;\n```" << qsizetype(5) << qsizetype(6)
                                                      << qsizetype(2) << qsizetype(1);
        // Without its pipes each row keeps two cells and four spaces, so two rows give 4 and 12.
        // Digits count as words here, and the rows on either side of the rule are two paragraphs.
        QTest::newRow("a table's pipes and rule") << "| a | b |\n|---|---|\n| 1 | 2 |" << qsizetype(4)
                                                  << qsizetype(12) << qsizetype(4) << qsizetype(2);
    }
    void counts()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, characters);
        QFETCH(qsizetype, with_spaces);
        QFETCH(qsizetype, words);
        QFETCH(qsizetype, paragraphs);
        const TextCounts c = count_text(text);
        QCOMPARE(c.characters, characters);
        QCOMPARE(c.characters_with_spaces, with_spaces);
        QCOMPARE(c.latin_words, words);
        QCOMPARE(c.paragraphs, paragraphs);
        // The stand-alone counter has to agree with the full analysis for every row.
        QCOMPARE(count_characters(text), characters);
    }

    // 20 cells a line, 20 lines a sheet, and every line break starts a new line.
    void manuscript_pages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("pages");
        QTest::newRow("nothing") << QString() << qsizetype(0);
        QTest::newRow("one character") << QStringLiteral("あ") << qsizetype(1);
        QTest::newRow("400 characters on one line fill a sheet") << QString(400, QChar(0x3042)) << qsizetype(1);
        QTest::newRow("401 start a second") << QString(401, QChar(0x3042)) << qsizetype(2);
        // Only 21 characters, but each takes a line of its own, so the lines and not the
        // characters decide.
        QTest::newRow("21 short lines need two sheets")
            << QStringList(21, QStringLiteral("あ")).join(QLatin1Char('\n')) << qsizetype(2);
        // 21 characters need two lines of 20 cells, so ten such lines fill exactly 20 lines, and
        // eleven need 22.
        QTest::newRow("21 characters take two lines") << QStringList(10, QString(21, QChar(0x3042))).join('\n')
                                                      << qsizetype(1);
        QTest::newRow("and eleven of them two sheets") << QStringList(11, QString(21, QChar(0x3042))).join('\n')
                                                       << qsizetype(2);
    }
    void manuscript_pages()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, pages);
        QCOMPARE(count_text(text).manuscript_pages, pages);
    }
};

QTEST_GUILESS_MAIN(TestWritingMeasures)
#include "tst_writing_measures.moc"
