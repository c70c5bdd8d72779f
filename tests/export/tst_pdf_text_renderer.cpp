/*
 * Tests the renderer that turns markdown into a PDF of real text, mostly by rendering a small
 * input and reading the words back with their positions through pdf_probe. Line-based tests
 * compare the text that comes out; geometry tests compare word positions in millimetres with the
 * cell heights and margins. Two sets of font options steer the runs: one with an installed
 * Japanese font, one with Helvetica alone, where characters without a glyph force the fallback
 * text. The last tests call the text conversion, the table collection and PdfDocument directly.
 * Everything is skipped when no Japanese font is installed.
 */
#include "export/pdf_text_renderer.h"
#include "export/pdf_writer.h"
#include "support/pdf_probe.h"
#include "support/test_env.h"

#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QTest>

using pdf_probe::Word;

namespace {

// The file list is emptied so that the font can only come from the installed families, whatever
// files the options name by default.
PdfFontOptions japanese_font()
{
    PdfFontOptions options;
    options.font_files = {};
    options.use_installed_japanese_font = true;
    return options;
}

// With both sources of Japanese glyphs switched off, Helvetica is all that is left, which makes
// the fallback paths reachable on a machine that has Japanese fonts.
PdfFontOptions helvetica_only()
{
    PdfFontOptions options;
    options.font_files = {};
    options.use_installed_japanese_font = false;
    return options;
}

const QString kIpaPGothicFile = QStringLiteral("/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf");

} // namespace

class TestPdfTextRenderer : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    // Raised before use, so the first file is out1.pdf. A test can render twice and still read
    // both files.
    int counter_ = 0;

    // Renders content into a fresh file; returns its path and the font name used.
    QString render(const QString &content, const PdfFontOptions &options, QString *font_name = nullptr)
    {
        const QString path = dir_.filePath(QStringLiteral("out%1.pdf").arg(++counter_));
        const QString font = write_markdown_text_pdf(content, path, options);
        if (font_name)
            *font_name = font;
        return path;
    }

    // Returns the first word whose text matches exactly, or null. The pointer leads into the list,
    // so callers must keep the list in a variable for as long as they use the word.
    static const Word *find_word(const QList<Word> &words, const QString &text)
    {
        for (const Word &w : words) {
            if (w.text == text)
                return &w;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // A skip in initTestCase skips the whole test class, so the tests below can take a
        // Japanese font for granted.
        if (find_installed_japanese_family().isEmpty())
            QSKIP("no font with Japanese glyphs is installed (fonts-ipafont-gothic)");
    }

    void prefers_ipa_gothic_for_japanese()
    {
        // IPA Gothic extracts exactly; other CJK fonts map some kanji to radicals.
        if (!QFontDatabase::hasFamily(QStringLiteral("IPAPGothic")))
            QSKIP("IPAPGothic not installed");
        QCOMPARE(find_installed_japanese_family(), QStringLiteral("IPAPGothic"));
    }

    void draws_each_line_kind_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("with_japanese_font");
        QTest::addColumn<QStringList>("expected_lines");

        // The line "after" follows without a blank line, to show that drawing goes on right behind
        // the last table row.
        const QString table = QStringLiteral("| Name | Value |\n|------|-------|\n| alpha | 1 |\n| beta | 2 |\nafter");
        QTest::newRow("headings write the text after the marker")
            << QStringLiteral("# One\n## Two\n### Three\n#### Four\n##### Five\n###### Six") << true
            << QStringList{"One", "Two", "Three", "Four", "Five", "Six"};
        QTest::newRow("marker without a space and seven hashes are paragraphs")
            << QStringLiteral("#Tight\n####### Seven") << true << QStringList{"#Tight", "####### Seven"};
        QTest::newRow("inline marks are drawn as typed")
            << QStringLiteral("Some **bold** and `code` [a](b)") << true
            << QStringList{"Some **bold** and `code` [a](b)"};
        // In "- - -" the first dash and space are taken as the bullet, which leaves "- -" as its
        // text.
        QTest::newRow("bullets, also indented, and a spaced rule is a bullet")
            << QStringLiteral("- first\n    * second\n- - -") << true
            << QStringList{QStringLiteral("\u2022 first"), QStringLiteral("\u2022 second"), QStringLiteral("\u2022 - -")};
        QTest::newRow("rules draw no text, even with text after them")
            << QStringLiteral("above\n---\n***bold italic***\nbelow") << true << QStringList{"above", "below"};
        QTest::newRow("quotation") << QStringLiteral("> quoted words") << true << QStringList{"quoted words"};
        QTest::newRow("table as header and rows, not again as paragraphs")
            << table << true << QStringList{"Name Value", "alpha 1", "beta 2", "after"};
        // The middle line leaves no text, just as the rules above do when text follows them; the
        // other two are drawn as typed.
        QTest::newRow("table without outer pipes is not a table")
            << QStringLiteral("a | b\n--- | ---\nc | d") << true << QStringList{"a | b", "c | d"};
        // The letters a to t are the 20 that stay; the u is the 21st and gives way to three dots,
        // so the drawn cell has 23 characters.
        QTest::newRow("table cell of 21 characters is cut to 20 and an ellipsis")
            << QStringLiteral("| abcdefghijklmnopqrstu | x |\n|---|---|\n| y | z |") << true
            << QStringList{"abcdefghijklmnopqrst... x", "y z"};
        // The language name behind the opening fence is not drawn either.
        QTest::newRow("code block loses indentation and blank lines")
            << QStringLiteral("```python\nprint('x')\n\n    indented\n```\nend") << true
            << QStringList{"print('x')", "indented", "end"};
        // The X is character 61. It is dropped and three dots are added, so the drawn line is 63
        // characters long.
        QTest::newRow("code line of 61 characters ends in an ellipsis")
            << QStringLiteral("```\n") + QString(60, QLatin1Char('c')) + QStringLiteral("X\n```") << true
            << QStringList{QString(60, QLatin1Char('c')) + QStringLiteral("...")};
        QTest::newRow("code line of 60 characters stays whole")
            << QStringLiteral("```\n") + QString(60, QLatin1Char('c')) + QStringLiteral("\n```") << true
            << QStringList{QString(60, QLatin1Char('c'))};
        QTest::newRow("unclosed code block is not drawn")
            << QStringLiteral("before\n```\nlost line") << true << QStringList{"before"};
        QTest::newRow("Japanese heading and paragraph are real text")
            << QStringLiteral("# 日本語の見出し\n本文です。") << true << QStringList{"日本語の見出し", "本文です。"};
        QTest::newRow("Japanese table cells")
            << QStringLiteral("| 名前 | 値 |\n|---|---|\n| 東京 | 一 |") << true << QStringList{"名前 値", "東京 一"};

        QTest::newRow("without a Japanese font a heading becomes [?] per character")
            << QStringLiteral("# 見出し") << false << QStringList{"[?][?][?]"};
        // The ASCII question mark in "What?" is replaced as well, while the bullet sign stays,
        // since Helvetica can show it.
        QTest::newRow("without a Japanese font: bullet, paragraph and code use safe text")
            << QStringLiteral("- 項目\nWhat? 日本\n```\nx = '漢'\n```") << false
            << QStringList{QStringLiteral("\u2022 [?][?]"), "What[?] [?][?]", "x = '[?]'"};
        // The header row is drawn before the cell with the kanji fails. Then come the placeholder,
        // the header cells joined by pipes and the error line, and after that the source is
        // written again from its first line. That is why "intro" appears twice, and "later" only
        // in the second pass. The row with the kanji is absent from the expected lines.
        QTest::newRow("without a Japanese font a failing table ends the line loop")
            << QStringLiteral("intro\n| h1 | h2 |\n|---|---|\n| 表 | x |\nlater") << false
            << QStringList{"intro", "h1 h2", "[Table]", "h1 | h2", "[Error processing markdown content]", "intro", "| h1 | h2 |",
                           "|---|---|", "later"};
    }

    void draws_each_line_kind()
    {
        QFETCH(QString, markdown);
        QFETCH(bool, with_japanese_font);
        QFETCH(QStringList, expected_lines);
        QString error;
        const QString pdf = render(markdown, with_japanese_font ? japanese_font() : helvetica_only());
        const QStringList lines = pdf_probe::lines(pdf_probe::words(pdf, &error));
        // Checked before the lines, so that a file that cannot be read is reported with its reason
        // and not as an empty list.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(lines, expected_lines);
    }

    void numbered_items_end_at_five_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("is_item");
        for (int n = 1; n <= 5; ++n)
            QTest::addRow("%d. is an item", n) << QStringLiteral("%1. entry").arg(n) << true;
        QTest::newRow("6. is a paragraph") << QStringLiteral("6. entry") << false;
        // Starts with a digit that is valid for an item, but the dot does not follow it directly.
        QTest::newRow("10. is a paragraph") << QStringLiteral("10. entry") << false;
        QTest::newRow("1.x without space is a paragraph") << QStringLiteral("1.entry") << false;
    }

    void numbered_items_end_at_five()
    {
        QFETCH(QString, line);
        QFETCH(bool, is_item);
        const QList<Word> words = pdf_probe::words(render(line + QStringLiteral("\nnext"), japanese_font()));
        // An item and a paragraph read the same in the extracted text, so this check cannot tell
        // them apart; only the positions below can.
        QCOMPARE(pdf_probe::lines(words), (QStringList{line, QStringLiteral("next")}));
        // A paragraph moves down 3 after its 8 mm cell, an item 2: the next line tells them apart.
        const QList<Word> reference = pdf_probe::words(render(QStringLiteral("plain\nnext"), japanese_font()));
        const Word *next = find_word(words, QStringLiteral("next"));
        const Word *next_after_paragraph = find_word(reference, QStringLiteral("next"));
        QVERIFY(next && next_after_paragraph);
        // After a paragraph the next line starts 8 + 3 = 11 mm lower, after an item 8 + 2 = 10 mm,
        // so the shift is 10 - 11 = -1. The tolerance of 0.1 mm is well below that difference.
        const double expected_shift = is_item ? -1.0 : 0.0;
        QVERIFY2(qAbs(next->y_mm - next_after_paragraph->y_mm - expected_shift) < 0.1,
                 qPrintable(QString::number(next->y_mm - next_after_paragraph->y_mm)));
        if (is_item) {
            // The text follows a 5 mm number cell: 10 + 5 + 1 mm padding.
            const Word *entry = find_word(words, QStringLiteral("entry"));
            QVERIFY(entry);
            QVERIFY2(qAbs(entry->x_mm - 16.0) < 0.15, qPrintable(QString::number(entry->x_mm)));
        }
    }

    void cells_sit_at_the_page_geometry()
    {
        // The heading cell runs from 10 to 22 mm, and the body cell from 22 + 3 = 25 to 33 mm. The
        // words only have to lie inside these bounds; where they sit within the cell is left open.
        const QList<Word> words = pdf_probe::words(render(QStringLiteral("# Top\nbody"), japanese_font()));
        const Word *top = find_word(words, QStringLiteral("Top"));
        const Word *body = find_word(words, QStringLiteral("body"));
        QVERIFY(top && body);
        // Left margin 10 mm plus 1 mm padding.
        QVERIFY(qAbs(top->x_mm - 11.0) < 0.15);
        QVERIFY(qAbs(body->x_mm - 11.0) < 0.15);
        // The 12 mm heading cell starts at the 10 mm top margin; 3 mm later the 8 mm body cell.
        QVERIFY2(top->y_mm > 10.0 && top->bottom_mm < 22.0, qPrintable(QString::number(top->y_mm)));
        QVERIFY2(body->y_mm > 25.0 && body->bottom_mm < 33.0, qPrintable(QString::number(body->y_mm)));
    }

    void long_text_wraps_at_eighty_characters()
    {
        QStringList words;
        // The index is padded to two digits so that all words are six characters long. With the
        // space between them, eleven take 11 * 7 - 1 = 76 characters and twelve take 83. Thirty
        // words therefore split into 11, 11 and 8.
        for (int i = 0; i < 30; ++i)
            words << QStringLiteral("word%1").arg(i, 2, 10, QLatin1Char('0'));
        const QString paragraph = words.join(QLatin1Char(' '));
        const QStringList lines = pdf_probe::lines(pdf_probe::words(render(paragraph, japanese_font())));
        // Seven-character slots: eleven words make 76 characters, a twelfth would pass 80.
        QCOMPARE(lines, (QStringList{words.mid(0, 11).join(QLatin1Char(' ')), words.mid(11, 11).join(QLatin1Char(' ')),
                                     words.mid(22).join(QLatin1Char(' '))}));
    }

    void cells_break_to_a_new_page_twenty_millimetres_above_the_bottom()
    {
        QStringList lines;
        for (int i = 0; i < 40; ++i)
            lines << QStringLiteral("line%1").arg(i);
        // Paragraph n, counted from 0, starts at 10 + 11 * n mm. Number 23 covers 263 to 271 mm
        // and fits; number 24 would cover 274 to 282 mm and pass the limit of 277, so it opens
        // page 2.
        const QString pdf = render(lines.join(QLatin1Char('\n')), japanese_font());
        // 10 mm top, 11 mm per paragraph: 24 fit above 277 mm.
        QCOMPARE(pdf_probe::info(pdf).pages, 2);
        const QList<Word> words = pdf_probe::words(pdf);
        // Each paragraph is a single word, so the count shows that none is lost or drawn twice at
        // the page break.
        QCOMPARE(words.size(), 40);
        for (const Word &w : words)
            QVERIFY2(w.bottom_mm <= 277.0, qPrintable(w.text));
        const Word *first_on_second = find_word(words, QStringLiteral("line24"));
        QVERIFY(first_on_second);
        QCOMPARE(first_on_second->page, 2);
        // The new page starts again at the top margin, where the 8 mm cell covers 10 to 18 mm.
        QVERIFY(first_on_second->y_mm < 20.0);
    }

    void font_files_are_tried_in_order()
    {
        QTemporaryDir fonts;
        const QString broken = fonts.filePath(QStringLiteral("broken.ttc"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a font");
        // Closing writes the buffered bytes to disk before the renderer opens the file.
        f.close();
        if (!QFile::exists(kIpaPGothicFile))
            QSKIP("the IPA P Gothic file is not installed");

        PdfFontOptions options;
        // One file that does not exist, one that exists but cannot be loaded, and one that works:
        // reaching the third proves that neither of the others stops the search.
        options.font_files = {fonts.filePath(QStringLiteral("missing.ttc")), broken, kIpaPGothicFile};
        // Without this an installed family could supply the glyphs and hide a failure to load from
        // the list.
        options.use_installed_japanese_font = false;
        ConsoleCapture console;
        QString font_name;
        const QString pdf = render(QStringLiteral("## 日本語"), options, &font_name);
        QCOMPARE(font_name, QStringLiteral("ipagp"));
        // The message goes on with a reason, which is left out of the check. A missing file, in
        // contrast, is passed over without a message.
        QVERIFY(console.contains(QStringLiteral("[export_pdf] Failed to add font %1: ").arg(broken)));
        QVERIFY(console.contains(QStringLiteral("[export_pdf] Using Japanese font: ipagp")));
        QVERIFY(!console.contains(QStringLiteral("missing.ttc")));
        QCOMPARE(pdf_probe::lines(pdf_probe::words(pdf)), QStringList{"日本語"});
    }

    void helvetica_is_the_last_resort()
    {
        QString font_name;
        const QString pdf = render(QStringLiteral("plain"), helvetica_only(), &font_name);
        QCOMPARE(font_name, QStringLiteral("helvetica"));
        QCOMPARE(pdf_probe::lines(pdf_probe::words(pdf)), QStringList{"plain"});
    }

    void safe_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ascii stays") << QStringLiteral("abc 123") << QStringLiteral("abc 123");
        QTest::newRow("each non-ASCII character") << QStringLiteral("a日本b") << QStringLiteral("a[?][?]b");
        QTest::newRow("question marks too") << QStringLiteral("why?") << QStringLiteral("why[?]");
        // The emoji takes two QChar units, a surrogate pair, so a loop over single units would
        // give two markers here.
        QTest::newRow("outside the BMP counts once") << QStringLiteral("x\U0001F600") << QStringLiteral("x[?]");
    }

    void safe_text()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(MarkdownPdfRenderer::_convert_to_safe_text(text), expected);
    }

    void collects_table_rows_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<int>("next_index");
        QTest::newRow("outer pipes dropped, separator skipped")
            << QStringList{"| a | b |", "|---|---|", "| 1 | 2 |", "", "| x | y |"}
            << QList<QStringList>{{"a", "b"}, {"1", "2"}} << 3;
        // The table runs to the end of the input, so next_index equals the number of lines.
        QTest::newRow("inner pipes only keep every cell")
            << QStringList{"a | b | c", "---|---|---", "1 | 2 | 3"} << QList<QStringList>{{"a", "b", "c"}, {"1", "2", "3"}}
            << 3;
        QTest::newRow("empty inner cell kept") << QStringList{"| a || c |", "|---|---|---|"}
                                                << QList<QStringList>{{"a", "", "c"}} << 2;
        // A separator alone makes no table. The -1 only fills the column, as the test returns
        // before comparing it.
        QTest::newRow("no row") << QStringList{"|---|---|", "text"} << QList<QStringList>{} << -1;
    }

    void collects_table_rows()
    {
        QFETCH(QStringList, lines);
        QFETCH(QList<QStringList>, rows);
        QFETCH(int, next_index);
        const auto table = MarkdownPdfRenderer()._collect_table_data(lines, 0);
        // An empty list of rows in the data stands for no table at all, not for a table without
        // rows.
        if (rows.isEmpty()) {
            QVERIFY(!table);
            return;
        }
        QVERIFY(table);
        QCOMPARE(table->rows, rows);
        QCOMPARE(table->next_index, next_index);
    }

    void a_missing_glyph_fails_the_cell_before_drawing()
    {
        PdfDocument pdf;
        pdf.add_page();
        pdf.set_font(QStringLiteral("helvetica"), QString(), 12);
        // Helvetica covers more than ASCII here: the accented letter, the bullet and the euro sign
        // can all be shown.
        QVERIFY(pdf.can_show(QStringLiteral("caf\u00e9 \u2022 \u20ac")));
        QVERIFY(!pdf.can_show(QStringLiteral("漢")));
        // The exception must come before the position moves, so that whoever catches it can draw
        // other text in the same place.
        const double y = pdf.get_y();
        QVERIFY_THROWS_EXCEPTION(PdfError, pdf.cell(0, 8, QStringLiteral("漢字"), PdfDocument::After::NextLine));
        QCOMPARE(pdf.get_y(), y);
        QVERIFY_THROWS_EXCEPTION(PdfError, pdf.set_font(QStringLiteral("nosuchfont"), QString(), 12));
    }
};

QTEST_MAIN(TestPdfTextRenderer)
#include "tst_pdf_text_renderer.moc"
