/*
 * Checks Markdown formatting at two levels. Functions such as bold_text, link_text, quote_text and
 * cycle_heading are tried first as plain string conversions. The same edits then run as commands
 * on a real Penwick window, where marked text gives the caret and selection beforehand and the
 * expected text and caret afterwards. Those tests also look at undo, the scheduled preview
 * refresh, the status bar and the file prompt. Each of them creates its TestEnv before the window,
 * so the environment is destroyed after the window that uses it.
 */
#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "editor/formatting.h"
#include "support/marked_text.h"
#include "support/test_env.h"

#include <QAbstractTextDocumentLayout>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <functional>

namespace {

const QString P(QChar(0x2029));  // how a selection separates its lines

using Command = std::function<void(Penwick &)>;

Command command_named(const QString &name)
{
    static const QMap<QString, Command> commands = {
        {"title", [](Penwick &w) { w.insert_title(); }},
        {"bold", [](Penwick &w) { w.insert_bold(); }},
        {"italic", [](Penwick &w) { w.insert_italic(); }},
        {"link", [](Penwick &w) { w.insert_link(); }},
        {"quote", [](Penwick &w) { w.insert_quote(); }},
        {"file", [](Penwick &w) { w.insert_file(); }},
        {"table", [](Penwick &w) { w.insert_table(); }},
        {"code", [](Penwick &w) { w.insert_code_block(); }},
        {"black", [](Penwick &w) { w.insert_color("black"); }},
        {"red", [](Penwick &w) { w.insert_color("red"); }},
        {"blue", [](Penwick &w) { w.insert_color("blue"); }},
        {"rule", [](Penwick &w) { w.insert_horizontal_rule(); }},
        {"break", [](Penwick &w) { w.insert_line_break(); }},
    };
    // A name missing from the map gives an empty Command, and calling that throws
    // std::bad_function_call, so a misspelt row cannot pass unnoticed.
    return commands.value(name);
}

bool quick_refresh_pending(const Penwick &w)
{
    // The pointer is tested first because no refresh may have been scheduled yet. The interval of
    // 50 ms tells the quick refresh from one with another delay.
    return w._pending_preview_job && w._pending_preview_job->isActive() && w._pending_preview_job->interval() == 50;
}

} // namespace

class TestFormatting : public QObject
{
    Q_OBJECT
private slots:
    void bold_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrap") << "a" << "**a**";
        QTest::newRow("remove") << "**a**" << "a";
        // Four stars are an opening and a closing pair with nothing between them, the shortest
        // text that can be unwrapped.
        QTest::newRow("four stars become empty") << "****" << "";
        // Three stars both start and end with a pair, but the pairs share the middle star. The
        // text is wrapped instead: 2 + 3 + 2 gives seven.
        QTest::newRow("three stars are too short to unwrap") << "***" << "*******";
        QTest::newRow("only an opening pair") << "**a" << "****a**";
        QTest::newRow("placeholder") << "" << "**bold text**";
    }
    void bold()
    {
        QFETCH(QString, selected);
        QFETCH(QString, expected);
        QCOMPARE(bold_text(selected), expected);
    }

    void link_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("link_form");
        QTest::addColumn<QString>("expected");
        QTest::newRow("www gains https") << "name, www.x.com" << true << "[name](https://www.x.com)";
        QTest::newRow("scheme kept, parts trimmed") << "  name ,  http://x.com/a  " << true << "[name](http://x.com/a)";
        QTest::newRow("bare domain as typed") << "site,example.com" << true << "[site](example.com)";
        QTest::newRow("prefix is case-sensitive") << "Site, WWW.x.com" << true << "[Site](WWW.x.com)";
        // A known scheme makes up for the missing dot.
        QTest::newRow("ftp without a dot") << "f, ftp://host" << true << "[f](ftp://host)";
        QTest::newRow("mailto") << "mail, mailto:a@b" << true << "[mail](mailto:a@b)";
        QTest::newRow("japanese") << "資料, www.例え.jp" << true << "[資料](https://www.例え.jp)";
        // When the form is not recognised, the whole selection becomes the label and url is left
        // for the user to fill in.
        QTest::newRow("no dot, no prefix") << "a, b" << false << "[a, b](url)";
        // A dot counts only with something on both sides of it, so neither this row nor the next
        // is an address.
        QTest::newRow("leading dot") << "x, .com" << false << "[x, .com](url)";
        QTest::newRow("trailing dot") << "x, example." << false << "[x, example.](url)";
        // A second comma makes the split ambiguous, so the text is refused even though its last
        // part would be a good address.
        QTest::newRow("two commas") << "a, b, www.x.com" << false << "[a, b, www.x.com](url)";
        QTest::newRow("nothing after the comma") << "a," << false << "[a,](url)";
        QTest::newRow("no comma") << "www.x.com" << false << "[www.x.com](url)";
        QTest::newRow("placeholder") << "" << false << "[link text](url)";
    }
    void link()
    {
        QFETCH(QString, selected);
        QFETCH(bool, link_form);
        QFETCH(QString, expected);
        // The yes-or-no check and the parser must agree on every row; link_text then shows which
        // of the two outputs the user gets.
        QCOMPARE(is_link_format(selected), link_form);
        QCOMPARE(parse_link_format(selected).has_value(), link_form);
        QCOMPARE(link_text(selected), expected);
    }

    void url_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("valid");
        QTest::newRow("https") << "https://x" << true;
        QTest::newRow("trimmed") << "  x.org  " << true;
        QTest::newRow("inner dot") << "a.b" << true;
        QTest::newRow("dot at start") << ".ab" << false;
        QTest::newRow("dot at end") << "ab." << false;
        QTest::newRow("no dot") << "localhost" << false;
        // Scheme prefixes are compared with case, and there is no dot to fall back on.
        QTest::newRow("upper-case scheme without dot") << "HTTP://host" << false;
        QTest::newRow("empty") << "" << false;
    }
    void url()
    {
        QFETCH(QString, url);
        QFETCH(bool, valid);
        QCOMPARE(is_valid_url(url), valid);
    }

    void quote_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("expected");
        // An empty line gets a bare > without a trailing space, which keeps the two paragraphs in
        // one quote.
        QTest::newRow("blank line in between") << "a" + P + P + "b" << "> a\n>\n> b";
        // A line of nothing but spaces is treated as empty, so its spaces are dropped.
        QTest::newRow("line of spaces") << "a" + P + "   " << "> a\n>";
        // The marker and its space go in front of the existing two spaces, which gives three after
        // the >.
        QTest::newRow("indent kept") << "  code" << ">   code";
        // CR and LF together are one line end; counted separately they would add an empty quoted
        // line.
        QTest::newRow("crlf once") << "a\r\nb" << "> a\n> b";
        QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b" << "> a\n> b";
        QTest::newRow("placeholder") << "" << "> Quote text";
    }
    void quote()
    {
        QFETCH(QString, selected);
        QFETCH(QString, expected);
        QCOMPARE(quote_text(selected), expected);
    }

    void heading_cycle_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("cycled");
        QTest::addColumn<QString>("level");
        // The level is reported beside the changed line, and the rows further down show that the
        // two need not agree.
        QTest::newRow("one to two") << "# A" << "## A" << "H2";
        QTest::newRow("five to six") << "##### A" << "###### A" << "H6";
        QTest::newRow("six wraps to one") << "###### A" << "# A" << "H1";
        QTest::newRow("leading spaces stay") << "  ### A" << "  #### A" << "H4";
        // A marker with no text after it still cycles, which lets the command be repeated on a new
        // heading.
        QTest::newRow("marker only") << "## " << "### " << "H3";
        // Seven hashes are beyond the six heading levels. The line gains one hash all the same,
        // while the reported level is H2.
        QTest::newRow("seven hashes") << "####### A" << "######## A" << "H2";
        // No hash here is followed by a space, so the line stays as it is, yet a result with H2 is
        // still returned.
        QTest::newRow("tag") << "#tag" << "#tag" << "H2";
        // The hash that changes is the first one followed by a space, not the one at the start of
        // the line.
        QTest::newRow("tag then marker later") << "#tag # x" << "#tag ## x" << "H2";
        QTest::newRow("lone hash") << "#" << "#" << "H2";
        // Just the leading marker changes; a later one is ordinary text.
        QTest::newRow("hashes inside text stay") << "## a ## b" << "### a ## b" << "H3";
    }
    void heading_cycle()
    {
        QFETCH(QString, line);
        QFETCH(QString, cycled);
        QFETCH(QString, level);
        const std::optional<HeadingCycle> result = cycle_heading(line);
        // On failure this leaves the function, so the result is not read below when it is empty.
        QVERIFY(result);
        QCOMPARE(result->line, cycled);
        QCOMPARE(result->level, level);
    }

    void no_heading_yet_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        // A hash followed by a space further along the line is not enough; the text has to begin
        // with one.
        QTest::newRow("text") << "a # b";
    }
    void no_heading_yet()
    {
        QFETCH(QString, line);
        QVERIFY(!cycle_heading(line));
    }

    // The commands on the real window: text and caret afterwards, the quick refresh, one undo.
    void commands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("before");  // ‸ caret, «» selection
        QTest::addColumn<QString>("after");
        QTest::newRow("bold placeholder") << "bold" << "a‸b" << "a**bold text**‸b";
        QTest::newRow("bold removed") << "bold" << "x «**a**» y" << "x a‸ y";
        // Unlike bold, italic does not unwrap: a second star is added on each side, which turns
        // the text bold.
        QTest::newRow("italic wraps again") << "italic" << "«*a*»" << "**a**‸";
        QTest::newRow("italic placeholder") << "italic" << "‸" << "*italic text*‸";
        // The newline lies outside the selection and has to survive after the caret.
        QTest::newRow("link form") << "link" << "«name, www.x.com»\n" << "[name](https://www.x.com)‸\n";
        QTest::newRow("link other") << "link" << "«a, b»" << "[a, b](url)‸";
        QTest::newRow("link placeholder") << "link" << "‸" << "[link text](url)‸";
        QTest::newRow("quote three lines") << "quote" << "«a\n\nb»\nc" << "> a\n>\n> b‸\nc";
        // The quote goes in at the caret even in the middle of a line; no line break is added
        // before it.
        QTest::newRow("quote placeholder") << "quote" << "x‸" << "x> Quote text‸";
        QTest::newRow("file placeholder") << "file" << "‸" << "[ファイル名](file://ファイルパス)‸";
        // The first line becomes the header. The dashes are as many as the characters of the
        // header cell plus two, three for a.
        QTest::newRow("table from csv") << "table" << "«a,b\nc,d»\n" << "| a | b |\n|---|---|\n| c | d |‸\n";
        // Again the header decides: 品名 has two characters and gives four dashes, and the longer
        // りんご below does not widen the column.
        QTest::newRow("table from japanese csv")
            << "table" << "«品名,数量\nりんご,25»" << "| 品名 | 数量 |\n|----|----|\n| りんご | 25 |‸";
        // A selection that is not a table in CSV form is replaced by the template, so hello is
        // lost, while the text on either side stays.
        QTest::newRow("table over a word")
            << "table" << "say «hello»!"
            << "say | Header 1 | Header 2 |\n|-----------|----------|\n| Cell 1    | Cell 2   |\n| Cell 3    | Cell 4   |‸!";
        // A single line of CSV has a header but no rows, so the template is used here as well.
        QTest::newRow("table over one csv line")
            << "table" << "«a,b»"
            << "| Header 1 | Header 2 |\n|-----------|----------|\n| Cell 1    | Cell 2   |\n| Cell 3    | Cell 4   |‸";
        QTest::newRow("code block") << "code" << "«x = 1\ny = 2»" << "```\nx = 1\ny = 2\n```‸";
        QTest::newRow("code placeholder") << "code" << "‸" << "```\ncode here\n```‸";
        QTest::newRow("red") << "red" << "«警告»" << "<span style=\"color:red;\">警告</span>‸";
        QTest::newRow("black placeholder") << "black" << "‸" << "<span style=\"color:black;\">テキスト</span>‸";
        QTest::newRow("blue") << "blue" << "«a»" << "<span style=\"color:blue;\">a</span>‸";
        QTest::newRow("rule, no line breaks") << "rule" << "a‸b" << "a---‸b";
        QTest::newRow("rule over selection") << "rule" << "«xyz»" << "---‸";
        QTest::newRow("line break") << "break" << "a‸b" << "a<br>\n‸b";
        // The selection is kept and just its first line gets the marker; the caret ends up after
        // the selected text.
        QTest::newRow("title over selection, first line only") << "title" << "«x\ny»" << "# x\ny‸";
        // On a line without a heading the caret jumps to right after the new marker instead of
        // staying between w and o.
        QTest::newRow("title on plain line") << "title" << "one\ntw‸o" << "one\n# ‸two";
        QTest::newRow("title cycles the caret line") << "title" << "# a\n# b‸\n# c" << "# a\n## b‸\n# c";
        // The line grows by one character, so the caret moves from 0 to 1 and lands between the
        // two hashes.
        QTest::newRow("title caret moves by the change") << "title" << "‸# A" << "#‸# A";
        // The line shrinks by five characters, and the caret would land at -5; it stops at the
        // start of the line.
        QTest::newRow("title caret kept at the start") << "title" << "‸###### A" << "‸# A";
        QTest::newRow("title wraps six to one") << "title" << "###### A‸" << "# A‸";
    }
    void commands()
    {
        QFETCH(QString, command);
        QFETCH(QString, before);
        QFETCH(QString, after);
        TestEnv t;
        Penwick w(false, t.env());
        set_marked(w.editor, before);
        // Read back from the editor because the row's own text still contains the caret and
        // selection marks.
        const QString original = w.editor->toPlainText();
        command_named(command)(w);
        QCOMPARE(marked(w.editor), after);
        QVERIFY(quick_refresh_pending(w));
        // A single undo has to bring the text back, so a command must make all its changes as one
        // undo step.
        w.editor->undo();
        QCOMPARE(w.editor->toPlainText(), original);
    }

    void title_status_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("status");
        QTest::newRow("to H2") << "# A" << "Title level changed to H2";
        QTest::newRow("to H1") << "###### A" << "Title level changed to H1";
        QTest::newRow("seven hashes report H2") << "####### A" << "Title level changed to H2";
        QTest::newRow("unchanged tag still reports H2") << "#tag" << "Title level changed to H2";
    }
    void title_status()
    {
        QFETCH(QString, line);
        QFETCH(QString, status);
        TestEnv t;
        Penwick w(false, t.env());
        set_marked(w.editor, line);
        w.insert_title();
        QCOMPARE(w.status_bar->currentMessage(), status);
    }

    void title_cycles_an_empty_line_round()
    {
        TestEnv t;
        Penwick w(false, t.env());
        set_marked(w.editor, "above\n‸\nbelow");
        w.insert_title();
        QCOMPARE(marked(w.editor), QString("above\n# ‸\nbelow"));
        // The first call adds a marker rather than cycling one, so it must not announce a level
        // change.
        QVERIFY(!w.status_bar->currentMessage().startsWith("Title level"));
        // From # the line climbs to six hashes, wraps to one and goes on to two. The list of
        // levels must keep the same order, since both are read with the same index.
        const QStringList steps = {"## ", "### ", "#### ", "##### ", "###### ", "# ", "## "};
        const QStringList levels = {"H2", "H3", "H4", "H5", "H6", "H1", "H2"};
        for (int i = 0; i < steps.size(); ++i) {
            w.insert_title();
            QCOMPARE(marked(w.editor), "above\n" + steps[i] + "‸\nbelow");
            QCOMPARE(w.status_bar->currentMessage(), "Title level changed to " + levels[i]);
        }
    }

    void title_on_a_wrapped_paragraph_marks_its_start()
    {
        TestEnv t;
        Penwick w(false, t.env());
        w.resize(500, 400);
        w.show();
        // Lines wrap according to the width of the shown window, so the layout is not examined
        // before it is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QString paragraph;
        for (int i = 0; i < 40; ++i)
            paragraph += QString("word%1 ").arg(i);
        set_marked(w.editor, "first\n" + paragraph.trimmed() + "\nlast");
        QTextCursor cursor = w.editor->textCursor();
        // The 40 words make 269 characters after trimming, so offset 150 lies well inside the
        // paragraph.
        cursor.setPosition(w.editor->document()->findBlockByNumber(1).position() + 150);
        w.editor->setTextCursor(cursor);
        QTextLayout *layout = cursor.block().layout();
        QTRY_VERIFY(layout->lineCount() > 3);
        // Makes sure the caret is on the third visible line or lower. On the first, the start of
        // the visible line and the start of the paragraph would be the same place, and the test
        // would prove nothing.
        QVERIFY(layout->lineForTextPosition(cursor.positionInBlock()).lineNumber() >= 2);
        w.insert_title();
        QCOMPARE(w.editor->document()->findBlockByNumber(1).text(), "# " + paragraph.trimmed());
        // The caret sits two characters into the paragraph, right after the marker.
        QCOMPARE(w.editor->textCursor().position(), w.editor->document()->findBlockByNumber(1).position() + 2);
    }

    void file_link_data()
    {
        QTest::addColumn<QString>("chosen");  // empty: cancelled
        QTest::addColumn<QString>("after");
        QTest::newRow("chosen, not encoded") << "/home/u/資料 2/a b.pdf" << "[資料](file:///home/u/資料 2/a b.pdf)‸";
        // Cancelling still makes a link: the selected text is the label and the path stays a
        // placeholder.
        QTest::newRow("cancelled") << "" << "[資料](file://ファイルパス)‸";
    }
    void file_link()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, after);
        TestEnv t;
        Penwick w(false, t.env());
        w.last_file_path = "/home/u/docs";
        if (!chosen.isEmpty())
            t.prompts->file_names.enqueue(chosen);
        set_marked(w.editor, "«資料»");
        w.insert_file();
        QCOMPARE(marked(w.editor), after);
        QCOMPARE(t.prompts->count("open"), 1);
        QCOMPARE(t.prompts->last("open")->title, QString("ファイルを選択してください"));
        // The dialog opens at the last used path, which the recorded prompt holds as its text.
        QCOMPARE(t.prompts->last("open")->text, QString("/home/u/docs"));
        w.editor->undo();
        QCOMPARE(w.editor->toPlainText(), QString("資料"));
    }

    void file_link_without_selection_asks_nothing()
    {
        TestEnv t;
        Penwick w(false, t.env());
        // A file name is ready in the queue, so if the dialog did open, the path would also show
        // up in the text.
        t.prompts->file_names.enqueue("/x/y.txt");
        set_marked(w.editor, "‸");
        w.insert_file();
        QCOMPARE(t.prompts->count("open"), 0);
        QCOMPARE(marked(w.editor), QString("[ファイル名](file://ファイルパス)‸"));
    }

    void shortcuts_reach_the_commands_from_the_editor_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("inserted");
        QTest::newRow("Ctrl+T") << QKeySequence("Ctrl+T") << "# ";
        QTest::newRow("Ctrl+B") << QKeySequence("Ctrl+B") << "**bold text**";
        QTest::newRow("Ctrl+I") << QKeySequence("Ctrl+I") << "*italic text*";
        QTest::newRow("Ctrl+Shift+T") << QKeySequence("Ctrl+Shift+T") << table_template();
        QTest::newRow("Ctrl+K") << QKeySequence("Ctrl+K") << "```\ncode here\n```";
        QTest::newRow("Ctrl+H") << QKeySequence("Ctrl+H") << "---";
        QTest::newRow("Ctrl+R") << QKeySequence("Ctrl+R") << "<br>\n";
        QTest::newRow("Ctrl+8") << QKeySequence("Ctrl+8") << "<span style=\"color:black;\">テキスト</span>";
        QTest::newRow("Ctrl+9") << QKeySequence("Ctrl+9") << "<span style=\"color:red;\">テキスト</span>";
        QTest::newRow("Ctrl+0") << QKeySequence("Ctrl+0") << "<span style=\"color:blue;\">テキスト</span>";
        QTest::newRow("Ctrl+4") << QKeySequence("Ctrl+4") << "[link text](url)";
        QTest::newRow("Ctrl+5") << QKeySequence("Ctrl+5") << "> Quote text";
        QTest::newRow("Ctrl+6") << QKeySequence("Ctrl+6") << "[ファイル名](file://ファイルパス)";
    }
    void shortcuts_reach_the_commands_from_the_editor()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, inserted);
        TestEnv t;
        Penwick w(false, t.env());
        w.show();
        w.activateWindow();
        // Shortcuts work in the active window, so the keys must wait for activation and then for
        // the editor's focus.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.editor->setFocus();
        QTRY_VERIFY(w.editor->hasFocus());
        set_marked(w.editor, "‸");
        // The keys go to the editor instead of calling the command directly, because a text widget
        // handles some Ctrl combinations itself and could take them before the window's shortcut.
        QTest::keySequence(w.editor, keys);
        QCOMPARE(marked(w.editor), inserted + "‸");
    }
};

// These tests create real widgets, so they need a full QApplication.
QTEST_MAIN(TestFormatting)
#include "tst_formatting.moc"
