/*
 * Tests the two ways a document leaves the editor as HTML: the export to a file the user picks and
 * the preview opened in a browser. Full pages are compared with templates written out here, while
 * the body comes from the window's own converter, so these tests check the page around it and not
 * the Markdown conversion. The browser tests run the command through one helper, which returns the
 * new temporary directory, and then look at the page, the copied images and the console lines. All
 * temporary directories are redirected to one folder, which has to happen before the first test
 * runs.
 */
#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "export/html_pages.h"
#include "support/test_env.h"
#include "support/test_window.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QTest>

#include <sys/stat.h>

namespace {

// Puts breaks between the lines only, so the expected pages end right after the closing html tag
// without a final line break.
QString join_lines(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n'));
}

// Lines 12-22 of the exported page; the browser page opens its style sheet with the same rule.
QStringList page_box_rule()
{
    // Shared by both expected pages, so a change to this rule in one kind of page but not in the
    // other makes a test fail.
    return {
        "        html, body {",
        "            max-width: 800px;",
        "            margin: 0 auto;",
        "            padding: 20px;",
        "            font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif;",
        "            line-height: 1.6;",
        "            color: #333;",
        "            overflow: visible !important;",
        "            overflow-x: visible !important;",
        "            overflow-y: visible !important;",
        "        }",
    };
}

// The exported page, written out line by line as a reader would check it.
QString expected_export_page(const QString &css, const QString &body)
{
    // Only the first line of the style sheet gets the indent; the following ones stand as they are
    // in the file. With an empty sheet a line of eight spaces remains, and a sheet ending in a
    // line break leaves an empty line behind it. The comparison is exact, so the trailing spaces
    // matter.
    return join_lines(QStringList{
        "<!DOCTYPE html>",
        "<html lang=\"ja\">",
        "<head>",
        "    <meta charset=\"UTF-8\">",
        "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">",
        "    <title>Markdown Preview Export</title>",
        "    <style>",
        "        /* Custom CSS from the editor */",
        "        " + css,
        "        ",
        "        /* Additional export styles */",
    } + page_box_rule() + QStringList{
        "        ",
        "    </style>",
        "</head>",
        "<body>",
        "    " + body,
        "</body>",
        "</html>",
    });
}

QString expected_browser_page(const QString &body)
{
    // Has another title than the exported page, no slot for the custom style sheet and a fixed set
    // of rules instead, so a user's own styles must not turn up here.
    return join_lines(QStringList{
        "<!DOCTYPE html>",
        "<html lang=\"ja\">",
        "<head>",
        "    <meta charset=\"UTF-8\">",
        "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">",
        "    <title>Markdown Preview</title>",
        "    <style>",
    } + page_box_rule() + QStringList{
        "        h1, h2, h3, h4, h5, h6 { ",
        "            color: #2c3e50;",
        "            margin-top: 24px;",
        "            margin-bottom: 8px;",
        "        }",
        "        h1 { border-bottom: 2px solid #3498db; padding-bottom: 5px; }",
        "        h2 { border-bottom: 1px solid #bdc3c7; padding-bottom: 5px; }",
        "        code { ",
        "            background-color: #f8f9fa;",
        "            padding: 2px 4px;",
        "            border-radius: 3px;",
        "            font-family: 'Courier New', monospace;",
        "        }",
        "        pre { ",
        "            background-color: #f8f9fa;",
        "            padding: 16px;",
        "            border-radius: 6px;",
        "            overflow-x: auto;",
        "            border-left: 4px solid #3498db;",
        "        }",
        "        blockquote { ",
        "            border-left: 4px solid #3498db;",
        "            margin: 0;",
        "            padding-left: 16px;",
        "            color: #666;",
        "        }",
        "        table { ",
        "            border-collapse: collapse;",
        "            width: 100%;",
        "            margin: 16px 0;",
        "        }",
        "        th, td {",
        "            border: 1px solid #ddd;",
        "            padding: 8px 12px;",
        "            text-align: left;",
        "        }",
        "        th { ",
        "            background-color: #f2f2f2;",
        "            font-weight: bold;",
        "        }",
        "        tr:nth-child(even) { background-color: #f9f9f9; }",
        "        a { color: #3498db; text-decoration: none; }",
        "        a:hover { text-decoration: underline; }",
        "        img { ",
        "            max-width: 100%;",
        "            height: auto;",
        "            display: block;",
        "        }",
        "        hr { ",
        "            border: none;",
        "            border-top: 2px solid #ecf0f1;",
        "            margin: 20px 0;",
        "        }",
        "    </style>",
        "</head>",
        "<body>",
        "    " + body,
        "</body>",
        "</html>",
    });
}

QString read_text(const QString &path)
{
    // A file that can't be opened reads as an empty text. That is enough to fail a comparison with
    // a full page, but a check that something is absent has to be paired with one that finds
    // something.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList preview_dirs()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("markdown_preview_*")}, QDir::Dirs);
}

} // namespace

class TestHtmlExport : public QObject
{
    Q_OBJECT

    QTemporaryDir temp_root_;

    std::unique_ptr<Penwick> make_window(TestEnv &t, const QString &text)
    {
        return window_with_text(t, text);
    }

    // Runs the browser preview and returns the temporary directory it opened.
    QString run_browser_preview(Penwick &w, TestEnv &t)
    {
        // Compared with the count before the run, so the helper can be called several times in one
        // test and each call has to open exactly one address.
        const qsizetype opened = t.opened_urls.size();
        w.preview_in_browser();
        if (t.opened_urls.size() != opened + 1)
            return {};
        const QUrl url = t.opened_urls.last();
        // An empty result stands for every failure: no address, more than one, a remote one or an
        // unexpected file name. Callers check for it before they build paths from the result.
        if (!url.isLocalFile() || QFileInfo(url.toLocalFile()).fileName() != QLatin1String("preview.html"))
            return {};
        return QFileInfo(url.toLocalFile()).absolutePath();
    }

private slots:
    void initTestCase()
    {
        // Every temporary directory the commands create lands here and goes away with the test.
        QVERIFY(temp_root_.isValid());
        // QDir::tempPath() reads this variable on Unix, so it has to be set before any command
        // asks for a temporary directory. The member owns the folder and removes it together with
        // the test object.
        qputenv("TMPDIR", QFile::encodeName(temp_root_.path()));
        // Compared in canonical form, since a temporary folder reached through a symbolic link has
        // two spellings.
        QCOMPARE(QDir(QDir::tempPath()).canonicalPath(), QDir(temp_root_.path()).canonicalPath());
    }

    void exported_page_follows_the_template_data()
    {
        QTest::addColumn<QByteArray>("css_file");  // empty: no style sheet file at all
        QTest::addColumn<QString>("css_slot");
        QTest::addColumn<QString>("markdown");
        // Covers both empty slots at once, the style sheet and the body.
        QTest::newRow("empty document without a style sheet") << QByteArray() << QString() << QString();
        // The final line break is part of the expected slot, so trimming the file would be
        // noticed.
        QTest::newRow("style sheet of several lines, inserted unchanged")
            << QByteArray("body { color: red; }\np { margin: 0; }\n")
            << QStringLiteral("body { color: red; }\np { margin: 0; }\n") << QStringLiteral("# Title\n\nText");
        QTest::newRow("Japanese text and an encoded image source kept as converted")
            << QByteArray("h1 { color: #123; }") << QStringLiteral("h1 { color: #123; }")
            << QStringLiteral("# 見出し\n\n![写真](img/my%20photo.png)");
    }

    void exported_page_follows_the_template()
    {
        QFETCH(QByteArray, css_file);
        QFETCH(QString, css_slot);
        QFETCH(QString, markdown);
        TestEnv t;
        // The file has to exist before the window is asked to export; the row with an empty array
        // leaves it out to test the missing sheet.
        if (!css_file.isEmpty())
            t.write_file(QStringLiteral("static/custom.css"), css_file);
        auto w = make_window(t, markdown);
        const QString out = t.path(QStringLiteral("out/page.html"));
        // The export doesn't create folders, as the failure test below shows, so the target's
        // parent is made here.
        QDir().mkpath(QFileInfo(out).absolutePath());
        // Queued beforehand as the answer to the save dialog the export is going to ask for.
        t.prompts->file_names.enqueue(out);
        ConsoleCapture console;
        w->export_preview_html();

        // The same converter supplies the expected body, so a mismatch points to the template or
        // to a source rewritten on the way.
        const QString body = w->markdown_parser.to_html(markdown);
        QCOMPARE(read_text(out), expected_export_page(css_slot, body));
        QCOMPARE(w->status_bar->currentMessage(), QStringLiteral("Exported preview HTML: %1").arg(out));
        QVERIFY(console.contains(QStringLiteral("[export_preview_html] Exported HTML to: %1").arg(out)));
        // Applies only to the row with the image. An export leaves the address percent-encoded,
        // unlike the browser page, which decodes the space.
        if (markdown.contains(QLatin1String("%20")))
            QVERIFY(read_text(out).contains(QLatin1String("src=\"img/my%20photo.png\"")));
    }

    void export_asks_with_the_suggested_name()
    {
        TestEnv t;
        auto w = make_window(t, QStringLiteral("x"));
        // The name has two dots, so the suggestion shows that only ".md" is exchanged and "v2"
        // stays.
        w->current_file = t.path(QStringLiteral("docs/notes.v2.md"));
        w->last_file_path = t.path(QStringLiteral("docs"));
        w->status_bar->showMessage(QStringLiteral("before"));
        w->export_preview_html();  // no answer queued: the user cancels
        const auto *asked = t.prompts->last(QStringLiteral("save"));
        QVERIFY(asked);
        QCOMPARE(asked->title, QStringLiteral("Export Preview HTML"));
        QCOMPARE(asked->text, QDir(t.path(QStringLiteral("docs"))).filePath(QStringLiteral("notes.v2.html")));
        // A cancelled dialog must leave the old message standing and write nothing at the
        // suggested place.
        QCOMPARE(w->status_bar->currentMessage(), QStringLiteral("before"));
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("docs/notes.v2.html"))));
    }

    void suggested_names_data()
    {
        QTest::addColumn<QString>("current_file");
        QTest::addColumn<QString>("last_dir");
        QTest::addColumn<QString>("expected");
        // The folder comes from the last used path and not from the document, so /d doesn't appear
        // in the result.
        QTest::newRow("document name, last folder") << "/d/note.md" << "/last" << "/last/note.html";
        // Without a last folder the suggestion is the bare file name; the document's own folder
        // isn't used as a substitute.
        QTest::newRow("only the last extension goes") << "/d/a.b.md" << "" << "a.b.html";
        QTest::newRow("no extension") << "/d/README" << "" << "README.html";
        // Taking ".notes" for an extension would leave an empty name in front of ".html".
        QTest::newRow("leading dot belongs to the name") << "/d/.notes" << "" << ".notes.html";
        // The fallback name already carries its extension and is used as it is, without a second
        // one.
        QTest::newRow("no document: the timestamp name") << "" << "/last" << "/last/20240102_030405.html";
        QTest::newRow("no document, no folder") << "" << "" << "20240102_030405.html";
    }

    void suggested_names()
    {
        QFETCH(QString, current_file);
        QFETCH(QString, last_dir);
        QFETCH(QString, expected);
        QCOMPARE(suggested_export_path(current_file, QStringLiteral("20240102_030405.html"), QStringLiteral("html"),
                                       last_dir),
                 expected);
    }

    void export_failure_goes_to_the_status_bar()
    {
        TestEnv t;
        auto w = make_window(t, QStringLiteral("text"));
        // None of these folders exists, so opening the file for writing fails.
        const QString out = t.path(QStringLiteral("no/such/folder/page.html"));
        t.prompts->file_names.enqueue(out);
        ConsoleCapture console;
        w->export_preview_html();
        QVERIFY2(w->status_bar->currentMessage().startsWith(QLatin1String("Error exporting preview HTML: ")),
                 qPrintable(w->status_bar->currentMessage()));
        QVERIFY(console.contains(QStringLiteral("[export_preview_html] ERROR: ")));
        QVERIFY(!QFileInfo::exists(out));
        // The failure is reported in the status bar and on the console only; a message box would
        // add to one of these counts.
        QCOMPARE(t.prompts->count(QStringLiteral("warning")) + t.prompts->count(QStringLiteral("critical")), 0);
    }

    void unreadable_style_sheet_leaves_the_slot_empty()
    {
        TestEnv t;
        // The last two bytes are no valid UTF-8. The readable part in front of them must not be
        // used either, so the whole sheet is dropped.
        t.write_file(QStringLiteral("static/custom.css"), QByteArray("body { }\xff\xfe"));
        auto w = make_window(t, QString());
        ConsoleCapture console;
        QCOMPARE(w->get_custom_css(), QString());
        QVERIFY(console.contains(QStringLiteral("[get_custom_css] Error reading CSS: ")));
    }

    void browser_preview_writes_its_own_page_and_opens_it()
    {
        TestEnv t;
        auto w = make_window(t, QStringLiteral("# Title\n\n[link](http://example.com)"));
        ConsoleCapture console;
        const QString dir = run_browser_preview(*w, t);
        QVERIFY(!dir.isEmpty());
        QVERIFY(QFileInfo(dir).fileName().startsWith(QLatin1String("markdown_preview_")));
        // The new directory has to lie directly in the temporary folder and not deeper; both sides
        // are made canonical because of possible links in the path.
        QCOMPARE(QDir(QFileInfo(dir).absolutePath()).canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
        // Converts the text held by the editor, which is what the command is expected to put on
        // the page.
        QCOMPARE(read_text(QDir(dir).filePath(QStringLiteral("preview.html"))),
                 expected_browser_page(w->markdown_parser.to_html(w->editor->toPlainText())));
        QCOMPARE(t.opened_urls.last(), QUrl::fromLocalFile(QDir(dir).filePath(QStringLiteral("preview.html"))));
        QCOMPARE(w->status_bar->currentMessage(), QStringLiteral("Preview opened in browser"));
        QVERIFY(console.contains(QStringLiteral("[preview_in_browser] Created temp directory: %1").arg(dir)));
        QVERIFY(console.contains(QStringLiteral("[preview_in_browser] Successfully opened preview in browser")));
    }

    void a_launcher_that_refuses_is_not_reported_as_success()
    {
        TestEnv t;
        // Makes the opener report a failure. The address is still recorded, so the helper can
        // return the directory as usual.
        t.open_url_succeeds = false;
        auto w = make_window(t, QStringLiteral("# Title"));
        ConsoleCapture console;
        const QString dir = run_browser_preview(*w, t);
        QVERIFY(!dir.isEmpty());
        const QString page = QDir(dir).filePath(QStringLiteral("preview.html"));
        // The page has to survive the failure, because the message names its path and the user can
        // still open it by hand.
        QVERIFY(QFileInfo::exists(page));
        QCOMPARE(w->status_bar->currentMessage(),
                 QStringLiteral("Error opening preview: no web browser could be started (%1)").arg(page));
        // The page alone is no success; the line may appear only when the launcher accepted the
        // address.
        QVERIFY(!console.contains(QStringLiteral("Successfully opened preview in browser")));
    }

    void each_run_gets_its_own_directory()
    {
        TestEnv t;
        auto w = make_window(t, QStringLiteral("text"));
        const QString first = run_browser_preview(*w, t);
        const QString second = run_browser_preview(*w, t);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QVERIFY(first != second);
        // Checked after both runs, so the second one must neither overwrite nor clean up the page
        // of the first, which a browser may still be showing.
        QVERIFY(QFileInfo::exists(QDir(first).filePath(QStringLiteral("preview.html"))));
        QVERIFY(QFileInfo::exists(QDir(second).filePath(QStringLiteral("preview.html"))));
    }

    void an_encoded_image_is_copied_to_its_decoded_relative_place()
    {
        TestEnv t;
        // The name on disk has a real space while the document writes %20, so the address has to
        // be decoded before the file can be found.
        const QString image = t.write_file(QStringLiteral("doc/img/my photo.png"), QByteArray("png bytes"));
        // A fixed time well in the past, so a copy that simply got the current time can't pass by
        // chance.
        const QDateTime stamp(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::UTC);
        {
            // The time can only be set on an open file, and ReadWrite keeps the content that
            // WriteOnly would cut off. The block closes the file before anything else touches it.
            QFile f(image);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        QVERIFY(QFile::setPermissions(image, permissions));
        auto w = make_window(t, QStringLiteral("![p](img/my%20photo.png)"));
        // Relative addresses are resolved against the folder of this document, so img/ is looked
        // up in doc/.
        w->current_file = t.path(QStringLiteral("doc/note.md"));
        ConsoleCapture console;
        const QString dir = run_browser_preview(*w, t);
        QVERIFY(!dir.isEmpty());

        const QString copy = QDir(dir).filePath(QStringLiteral("img/my photo.png"));
        // The source has to be intact as well, so a move in place of a copy would fail here.
        QCOMPARE(t.read_file(QStringLiteral("doc/img/my photo.png")), QByteArray("png bytes"));
        QFile copied(copy);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), QByteArray("png bytes"));
        QCOMPARE(QFileInfo(copy).lastModified().toUTC(), stamp);
        // 0640, unlike a fresh file's 0644.
        QCOMPARE(QFileInfo(copy).permissions(), QFileInfo(image).permissions());
        QVERIFY(QFileInfo(copy).permissions().testFlag(QFileDevice::ReadGroup));
        QVERIFY(!QFileInfo(copy).permissions().testFlag(QFileDevice::ReadOther));
        const QString page = read_text(QDir(dir).filePath(QStringLiteral("preview.html")));
        // The page names the copy in decoded form, in line with the file's name in the temporary
        // directory.
        QVERIFY2(page.contains(QLatin1String("src=\"img/my photo.png\"")), qPrintable(page));
        QVERIFY(console.contains(QStringLiteral("[preview_in_browser] Copied image: %1 -> %2").arg(image, copy)));
    }

    // The image command writes names with spaces in quotes, other editors percent-encode them;
    // the live preview shows both, so the exported page and the browser page must too.
    void quoted_and_encoded_targets_show_the_same_image_everywhere()
    {
        TestEnv t;
        t.write_file(QStringLiteral("doc/img/my pic.png"), QByteArray("png bytes"));
        // Three targets: the same picture once in quotes and once percent-encoded, and a quoted
        // name that contains an encoded line break.
        auto w = make_window(t, QStringLiteral("![q](\"img/my pic.png\")\n\n![p](img/my%20pic.png)\n\n"
                                               "![n](\"img/line%0Abreak.png\")"));
        w->current_file = t.path(QStringLiteral("doc/note.md"));
        t.write_file(QStringLiteral("doc/img/line\nbreak.png"), QByteArray("png bytes"));

        // Saved next to the document, so the relative addresses also lead to the images from the
        // exported page.
        const QString out = t.path(QStringLiteral("doc/note.html"));
        t.prompts->file_names.enqueue(out);
        w->export_preview_html();
        const QString exported = read_text(out);
        // Both spellings must come out as one and the same encoded address, hence two matches for
        // two images.
        QCOMPARE(exported.count(QLatin1String("<img src=\"img/my%20pic.png\"")), 2);
        QVERIFY(exported.contains(QLatin1String("<img src=\"img/line%0Abreak.png\"")));
        // A quoted target that wasn't recognised as an image would stay on the page as plain text
        // ending like this.
        QVERIFY2(!exported.contains(QLatin1String("pic.png\")")), qPrintable(exported));

        const QString dir = run_browser_preview(*w, t);
        QVERIFY(!dir.isEmpty());
        const QString page = read_text(QDir(dir).filePath(QStringLiteral("preview.html")));
        // Here the space is decoded, so the count of two again shows that both spellings ended up
        // alike.
        QCOMPARE(page.count(QLatin1String("<img src=\"img/my pic.png\"")), 2);
        // A raw line break in an address would be dropped by the browser.
        QVERIFY2(page.contains(QLatin1String("<img src=\"img/line%0Abreak.png\"")), qPrintable(page));
        QVERIFY(QFileInfo(QDir(dir).filePath(QStringLiteral("img/my pic.png"))).isFile());
        // The copy has the real line break in its name even though the page keeps %0A; a browser
        // decodes the address and so finds this file.
        QVERIFY(QFileInfo(QDir(dir).filePath(QStringLiteral("img/line\nbreak.png"))).isFile());
    }

    void images_under_resources_cause_one_folder_copy()
    {
        TestEnv t;
        t.write_file(QStringLiteral("doc/resources/a.png"), QByteArray("a"));
        t.write_file(QStringLiteral("doc/resources/sub/b.png"), QByteArray("b"));
        // No image refers to this file. It arrives only if the folder is copied as a whole.
        t.write_file(QStringLiteral("doc/resources/unused.txt"), QByteArray("u"));
        // The two images spell the folder differently, with and without "./", and one lies in a
        // subfolder. Both have to be recognised as the same folder, or it would be copied twice or
        // image by image.
        auto w = make_window(t, QStringLiteral("![a](resources/a.png)\n\n![b](./resources/sub/b.png)"));
        w->current_file = t.path(QStringLiteral("doc/note.md"));
        ConsoleCapture console;
        const QString dir = run_browser_preview(*w, t);
        QVERIFY(!dir.isEmpty());

        int folder_copies = 0;
        for (const QString &line : console.lines()) {
            // Adds 1 for a matching line and 0 otherwise, as the test yields a bool.
            folder_copies += line.startsWith(QLatin1String("[preview_in_browser] Copied resources directory: "));
            QVERIFY2(!line.startsWith(QLatin1String("[preview_in_browser] Copied image: ")), qPrintable(line));
        }
        QCOMPARE(folder_copies, 1);
        for (const QString &name : {"resources/a.png", "resources/sub/b.png", "resources/unused.txt"})
            QVERIFY2(QFileInfo(QDir(dir).filePath(name)).isFile(), qPrintable(name));
        const QString page = read_text(QDir(dir).filePath(QStringLiteral("preview.html")));
        QVERIFY(page.contains(QLatin1String("src=\"resources/a.png\"")));
        // The leading "./" stays, because the copied folder has the same layout and the address
        // already fits.
        QVERIFY(page.contains(QLatin1String("src=\"./resources/sub/b.png\"")));
    }

    void a_named_pipe_in_resources_does_not_stop_the_folder_copy()
    {
        TestEnv t;
        t.write_file(QStringLiteral("doc/resources/a.png"), QByteArray("a"));
        t.write_file(QStringLiteral("doc/resources/z.png"), QByteArray("z"));
        // The name sorts between a.png and z.png, so in a sorted listing the copy meets the pipe
        // before it is finished. A result other than 0 means the pipe wasn't created and the test
        // would prove nothing.
        QCOMPARE(::mkfifo(QFile::encodeName(t.path(QStringLiteral("doc/resources/m.pipe"))).constData(), 0600), 0);
        auto w = make_window(t, QStringLiteral("![a](resources/a.png)\n\n![z](resources/z.png)"));
        w->current_file = t.path(QStringLiteral("doc/note.md"));
        ConsoleCapture console;
        // Reading the pipe would wait for a writer that never comes.
        const QString dir = run_browser_preview(*w, t);
        QVERIFY(!dir.isEmpty());
        for (const QString &name : {"resources/a.png", "resources/z.png"})
            QVERIFY2(QFileInfo(QDir(dir).filePath(name)).isFile(), qPrintable(name));
        // The pipe is left out of the copy and not recreated there.
        QVERIFY(!QFileInfo::exists(QDir(dir).filePath(QStringLiteral("resources/m.pipe"))));
        const QString source = t.path(QStringLiteral("doc/resources"));
        // arg() fills in both %1 at once, so the message has to name the folder and then the pipe
        // inside it.
        QVERIFY(console.contains(QStringLiteral("[preview_in_browser] Error copying resources directory %1: "
                                                "not a regular file: %1/m.pipe")
                                     .arg(source)));
        const QString page = read_text(QDir(dir).filePath(QStringLiteral("preview.html")));
        QVERIFY(page.contains(QLatin1String("src=\"resources/a.png\"")));
        QVERIFY(page.contains(QLatin1String("src=\"resources/z.png\"")));
    }

    void sources_that_are_not_local_copies_stay_as_they_are_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("console_line");  // expected, or empty
        // The %1 is filled with the test's own folder later, as it isn't known while the rows are
        // built.
        QTest::newRow("missing image") << QStringLiteral("<img src=\"gone/none.png\" alt=\"x\">")
                                       << QStringLiteral("[preview_in_browser] Image not found: %1/doc/gone/none.png");
        QTest::newRow("http") << QStringLiteral("<img src=\"http://example.com/a.png\">") << QString();
        QTest::newRow("https") << QStringLiteral("<img src='https://example.com/a.png'>") << QString();
        // Even an address of a local file is left alone when it is already written as a URL, and
        // no console line is expected.
        QTest::newRow("file URL") << QStringLiteral("<img src=\"file:///etc/hostname\">") << QString();
        QTest::newRow("no source") << QStringLiteral("<img alt=\"none\">") << QString();
    }

    void sources_that_are_not_local_copies_stay_as_they_are()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, console_line);
        TestEnv t;
        auto w = make_window(t, markdown);
        w->current_file = t.path(QStringLiteral("doc/note.md"));
        ConsoleCapture console;
        const QString dir = run_browser_preview(*w, t);
        QVERIFY(!dir.isEmpty());
        // Compared with the converter's plain output, so any rewritten address would show as a
        // difference.
        QCOMPARE(read_text(QDir(dir).filePath(QStringLiteral("preview.html"))),
                 expected_browser_page(w->markdown_parser.to_html(markdown)));
        // The page must be the only entry. For the missing image this also means that no empty
        // "gone" folder is left behind.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"preview.html"});
        if (!console_line.isEmpty())
            QVERIFY(console.contains(console_line.arg(QDir(t.dir.path()).absolutePath())));
    }

    void without_a_document_images_come_from_the_application_folder()
    {
        TestEnv t;
        t.write_file(QStringLiteral("pic.png"), QByteArray("p"));
        auto w = make_window(t, QStringLiteral("![p](pic.png)"));
        // Makes sure that the window really has no document, since otherwise its folder would be
        // used and the test would check something else.
        QVERIFY(!w->current_file);
        const QString dir = run_browser_preview(*w, t);
        QVERIFY(!dir.isEmpty());
        // The test environment's root plays the part of the application folder, which is where
        // pic.png was written.
        QVERIFY(QFileInfo(QDir(dir).filePath(QStringLiteral("pic.png"))).isFile());
        QVERIFY(read_text(QDir(dir).filePath(QStringLiteral("preview.html"))).contains(QLatin1String("src=\"pic.png\"")));
    }

    void an_image_above_the_document_is_linked_in_place_not_copied_outside()
    {
        TestEnv t;
        const QString image = t.write_file(QStringLiteral("outside image.png"), QByteArray("o"));
        const QString absolute = t.write_file(QStringLiteral("abs/elsewhere.png"), QByteArray("e"));
        // arg() replaces the marker with the lowest number, %1, so the %20 in the first address
        // comes through unharmed.
        auto w = make_window(t, QStringLiteral("![o](../outside%20image.png)\n\n<img src=\"%1\">").arg(absolute));
        w->current_file = t.path(QStringLiteral("doc/note.md"));
        // Taken before the run, because a copy placed by following "../" from the new directory
        // would land right here, beside it.
        const QStringList before = QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QString dir = run_browser_preview(*w, t);
        QVERIFY(!dir.isEmpty());

        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"preview.html"});
        QStringList after = QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // The new preview directory is the one entry allowed to appear; without it the two
        // listings must be equal.
        after.removeOne(QFileInfo(dir).fileName());
        QCOMPARE(after, before);
        const QString page = read_text(QDir(dir).filePath(QStringLiteral("preview.html")));
        // The image is reached by a file URL to its original place. The URL is fully encoded, so
        // the space in the name reads %20.
        QVERIFY2(page.contains(QStringLiteral("src=\"%1\"").arg(QUrl::fromLocalFile(image).toString(QUrl::FullyEncoded))),
                 qPrintable(page));
        // An absolute path gets the same treatment as one that leads out of the document's folder.
        QVERIFY2(page.contains(QStringLiteral("src=\"%1\"").arg(QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded))),
                 qPrintable(page));
    }
};

QTEST_MAIN(TestHtmlExport)
#include "tst_html_export.moc"
