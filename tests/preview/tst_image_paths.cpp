/*
 * Checks that a Markdown image reference leads to the right file whichever way it is read.
 * encode_image_targets percent-encodes the target in the raw text, MarkdownConverter turns that
 * text into HTML, and absolutize_image_sources then makes relative sources into file URLs. The
 * steps are tested singly, then chained in that order, since the parser can read a target with
 * spaces only once it is encoded. The last tests cover the converter alone: which Markdown
 * extensions it applies, and whether two threads can convert at once.
 */
#include "editor/image_files.h"
#include "preview/image_paths.h"
#include "preview/markdown_converter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <memory>

namespace {

// Finds an img only when src is its first attribute and is in double quotes. The value comes back
// as written in the HTML, still percent-encoded; with no match it is empty, which callers must
// check before making a URL of it.
QString first_image_source(const QString &html)
{
    static const QRegularExpression src(QStringLiteral("<img src=\"([^\"]*)\""));
    return src.match(html).captured(1);
}

} // namespace

// Qt Test runs a slot once for each row added by the slot of the same name ending in _data. QFETCH
// looks a column up by the variable's name and type, so a column and its variable must be renamed
// together.
class TestImagePaths : public QObject
{
    Q_OBJECT
private slots:
    void encode_targets_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("space") << "![a](images/my photo.png)" << "![a](images/my%20photo.png)";
        QTest::newRow("double quotes") << "![a](\"my pic.png\")" << "![a](my%20pic.png)";
        QTest::newRow("single quotes") << "![a]('my pic.png')" << "![a](my%20pic.png)";
        // Quotes are stripped only as a pair; a single one counts as part of the name and becomes
        // %22.
        QTest::newRow("one quote only") << "![a](\"x.png)" << "![a](%22x.png)";
        QTest::newRow("japanese folder") << "![画像](画像/a.png)" << "![画像](%E7%94%BB%E5%83%8F/a.png)";
        // The target ends at the first closing parenthesis: "x(1" is encoded to "x%281" and
        // ".png)" stays behind as plain text.
        QTest::newRow("paren ends target") << "![a](x(1).png)" << "![a](x%281).png)";
        // Titles are not recognised. All that stands between the parentheses is one path, so the
        // space becomes %20 and each quote %22.
        QTest::newRow("title joins path") << "![a](a.png \"T\")" << "![a](a.png%20%22T%22)";
        QTest::newRow("slashes survive") << "![a](/abs//b/)" << "![a](/abs//b/)";
        // The drive's colon is encoded too, so absolutize_image_sources has to recognise "C%3A/"
        // as a drive; a row of absolute_sources covers that.
        QTest::newRow("percent and colon") << "![a](C:/p%/a.png)" << "![a](C%3A/p%25/a.png)";
        QTest::newRow("empty alt, two refs") << "x ![](a b.png) y ![z](c.png)" << "x ![](a%20b.png) y ![z](c.png)";
        // The encoder works on the raw text and does not look for code spans, so a sample inside
        // backticks changes as well.
        QTest::newRow("inside code span too") << "`![a](b c.png)`" << "`![a](b%20c.png)`";
        QTest::newRow("no image") << "[link](a b.png)" << "[link](a b.png)";
        // An escape already there must not be encoded again: "%20" turning into "%2520" would name
        // another file.
        QTest::newRow("already encoded") << "![a](my%20pic.png)" << "![a](my%20pic.png)";
        QTest::newRow("encoded lower case") << "![a](%e7%94%bb.png)" << "![a](%E7%94%BB.png)";
    }
    void encode_targets()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, expected);
        QCOMPARE(encode_image_targets(markdown), expected);
    }

    // The image command's reference, or one written by hand, must name the same file for the
    // deletion check, the live preview and the exported page (whose sources resolve against the
    // page's folder, here the document's).
    void every_route_names_the_same_file_data()
    {
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<QString>("reference");  // empty: as the image command writes it
        QTest::newRow("space") << "my pic.png" << "";
        // A line feed is allowed in a file name on Unix, but the reference has to stay on one
        // line, so the name must be written in escaped form.
        QTest::newRow("line feed") << "line\nbreak.png" << "";
        QTest::newRow("carriage return and line feed") << "two\r\nlines.png" << "";
        // "%41" is the escape for "A". If the percent sign were written as it is, the reference
        // would name aAb.png instead.
        QTest::newRow("looks like an escape") << "a%41b.png" << "";
        QTest::newRow("lone percent") << "50% off.png" << "";
        QTest::newRow("japanese") << "写真 1.png" << "";
        QTest::newRow("percent-encoded by hand") << "my pic.png" << "![p](my%20pic.png)";
        QTest::newRow("quoted by hand") << "my pic.png" << "![p](\"my pic.png\")";
        QTest::newRow("encoded japanese by hand") << "写真.png" << "![p](%E5%86%99%E7%9C%9F.png)";
        QTest::newRow("second download") << "image (1).png" << "";
        QTest::newRow("parentheses, no space") << "x(1).png" << "";
        QTest::newRow("parentheses and angle brackets") << "a<(1)>.png" << "";
        // Markdown uses angle brackets to enclose a target, so a name made of them must not be
        // mistaken for the enclosure.
        QTest::newRow("a name in angle brackets") << "<x>" << "";
        QTest::newRow("angle brackets by hand") << "image (1).png" << "![p](<image (1).png>)";
        QTest::newRow("quoted with parentheses, as older versions wrote it") << "image (1).png"
                                                                             << "![p](\"image (1).png\")";
        QTest::newRow("parentheses escaped by hand") << "image (1).png" << "![p](image%20%281%29.png)";
    }
    void every_route_names_the_same_file()
    {
        QFETCH(QString, file_name);
        QFETCH(QString, reference);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(file_name);
        // An empty file is enough: the checks below compare paths and do not decode a picture.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        if (reference.isEmpty())
            reference = format_image_markdown(image_alt_text(path), file_name);
        // Besides the line feed and carriage return, the Unicode line and paragraph separators are
        // refused, so that the reference is a single line by any of these measures.
        for (const QChar c : {QChar('\n'), QChar('\r'), QChar(0x2028), QChar(0x2029)})
            QVERIFY2(!reference.contains(c), qPrintable(reference));

        // The deletion check has to find this file exactly once and give its full path.
        QCOMPARE(existing_image_files(reference, dir.path()), QStringList{path});

        // The exported page and the live preview both start from this one fragment; only the way
        // its source is resolved differs.
        const QString fragment = MarkdownConverter().to_html(encode_image_targets(reference));
        const QString exported = first_image_source(fragment);
        QVERIFY2(!exported.isEmpty(), qPrintable(fragment));
        // The slash at the end marks the last segment as a folder. Without it, resolving "a.png"
        // against "/tmp/x" would give "/tmp/a.png".
        QCOMPARE(QUrl::fromLocalFile(dir.path() + QLatin1Char('/')).resolved(QUrl(exported)).toLocalFile(), path);

        // This source is already an absolute file URL, so it is compared without being resolved
        // first.
        const QString previewed = first_image_source(absolutize_image_sources(fragment, dir.path()));
        QCOMPARE(QUrl(previewed).toLocalFile(), path);
    }

    void absolute_sources_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        QTest::newRow("relative encoded") << "<img src=\"images/my%20photo.png\" alt=\"a\" />"
                                          << "<img src=\"file:///base/dir/images/my%20photo.png\" alt=\"a\" />";
        QTest::newRow("japanese") << "<img src=\"%E7%94%BB%E5%83%8F/a.png\">"
                                  << "<img src=\"file:///base/dir/%E7%94%BB%E5%83%8F/a.png\">";
        QTest::newRow("single quotes kept") << "<img alt='x' src='a b.png'>"
                                            << "<img alt='x' src='file:///base/dir/a%20b.png'>";
        // "../up/./a.png" against /base/dir: ".." removes "dir" and "." adds nothing, which leaves
        // /base/up/a.png.
        QTest::newRow("dot dot resolved") << "<img src=\"../up/./a.png\">" << "<img src=\"file:///base/up/a.png\">";
        QTest::newRow("posix absolute replaces base") << "<img src=\"/pics/a.png\">" << "<img src=\"file:///pics/a.png\">";
        // A URL parser would take "C:" for a scheme, so a drive path has to be told apart from
        // http: and file: sources.
        QTest::newRow("drive path") << "<img src=\"C:/pics/a.png\">" << "<img src=\"file:///C:/pics/a.png\">";
        QTest::newRow("drive path encoded by markdown step") << "<img src=\"C%3A/pics/a.png\">"
                                                             << "<img src=\"file:///C:/pics/a.png\">";
        QTest::newRow("backslashes") << "<img src=\"sub\\a.png\">" << "<img src=\"file:///base/dir/sub/a.png\">";
        QTest::newRow("http kept") << "<img src=\"http://example.com/a.png\">" << "<img src=\"http://example.com/a.png\">";
        QTest::newRow("https kept") << "<img src=\"https://x/a.png\">" << "<img src=\"https://x/a.png\">";
        QTest::newRow("file kept") << "<img src=\"file:///a.png\">" << "<img src=\"file:///a.png\">";
        QTest::newRow("no src") << "<img alt=\"a\">" << "<img alt=\"a\">";
        // Only the attribute named exactly src may change; a search for the bare letters "src="
        // would hit data-src first.
        QTest::newRow("data-src is not src") << "<img data-src=\"x.png\" src=\"y.png\">"
                                             << "<img data-src=\"x.png\" src=\"file:///base/dir/y.png\">";
        QTest::newRow("not an img") << "<a src=\"x.png\">" << "<a src=\"x.png\">";
    }
    void absolute_sources()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(absolutize_image_sources(html, QStringLiteral("/base/dir")), expected);
    }

    // The whole road: raw Markdown -> converter -> absolute file URL.
    void through_the_converter_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("src");
        QTest::newRow("spaces") << "![a](images/my photo.png)" << "file:///doc/images/my%20photo.png";
        QTest::newRow("quoted with space") << "![a](\"my pic.png\")" << "file:///doc/my%20pic.png";
        QTest::newRow("japanese") << "![a](画像/写真 1.png)"
                                  << "file:///doc/%E7%94%BB%E5%83%8F/%E5%86%99%E7%9C%9F%201.png";
        QTest::newRow("title") << "![a](a.png \"T\")" << "file:///doc/a.png%20%22T%22";
        QTest::newRow("windows drive") << "![a](C:/pics/a.png)" << "file:///C:/pics/a.png";
        // A raw tag is not Markdown image syntax, so the encoding step passes it by and an http
        // address reaches the page unchanged.
        QTest::newRow("raw img http") << "<img src=\"http://h/a.png\">" << "http://h/a.png";
        // The space is still there after the first two steps; absolutize_image_sources is what
        // encodes it here.
        QTest::newRow("raw img relative") << "<img src=\"sub/b c.png\">" << "file:///doc/sub/b%20c.png";
    }
    void through_the_converter()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, src);
        MarkdownConverter converter;
        const QString html = absolutize_image_sources(converter.to_html(encode_image_targets(markdown)), "/doc");
        // The quotes around the value make this a match of the whole source, not of its beginning.
        QVERIFY2(html.contains(QStringLiteral("src=\"%1\"").arg(src)), qPrintable(html));
    }

    void converter_options_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("must_contain");
        QTest::addColumn<QString>("must_not_contain");
        QTest::newRow("raw html passes") << "a <span style=\"color:red;\">x</span>"
                                         << "<span style=\"color:red;\">x</span>" << "&lt;span";
        QTest::newRow("double tilde strikes") << "~~a~~" << "<del>a</del>" << "~~";
        QTest::newRow("single tilde does not") << "~b~" << "~b~" << "<del>";
        QTest::newRow("footnote") << "x[^1]\n\n[^1]: note" << "footnote-ref" << "[^1]";
        // The colon at the right of "--:" aligns the second column to the right. A leftover
        // "|---|" would mean the table had been read as a paragraph.
        QTest::newRow("table") << "| a | b |\n|---|--:|\n| 1 | 2 |" << "<th align=\"right\">b</th>" << "|---|";
        QTest::newRow("no hard breaks") << "one\ntwo" << "one\ntwo" << "<br";
        QTest::newRow("no autolink extension") << "see www.example.com" << "www.example.com" << "<a ";
        // Characters outside ASCII must come out as themselves; "&#" would show numeric entities.
        QTest::newRow("japanese") << "# 見出し" << "<h1>見出し</h1>" << "&#";
    }
    void converter_options()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, must_contain);
        QFETCH(QString, must_not_contain);
        MarkdownConverter converter;
        const QString html = converter.to_html(markdown);
        QVERIFY2(html.contains(must_contain), qPrintable(html));
        QVERIFY2(!html.contains(must_not_contain), qPrintable(html));
    }

    // The parser library keeps the characters its extensions react to in one table for the whole
    // process and takes them out again after each parse: a parse ending on one thread would blind
    // a parse under way on another (the preview, an export, a blog post).
    void conversions_on_two_threads_keep_their_extensions()
    {
        // 2000 paragraphs with one struck phrase each, so a sound conversion holds exactly 2000
        // <del> tags, and one parse lasts long enough for many short ones to end during it.
        QString long_text;
        for (int i = 0; i < 2000; ++i)
            long_text += QStringLiteral("line %1 with ~~struck %1~~ words\n\n").arg(i);
        const MarkdownConverter converter;
        std::atomic<bool> stop{false};
        std::atomic<int> short_failures{0};
        // The thread's function refers to the locals above, so the thread must have ended before
        // this function returns.
        std::unique_ptr<QThread> other(QThread::create([&] {
            while (!stop.load()) {
                if (!converter.to_html(QStringLiteral("~~a~~ | b")).contains(QStringLiteral("<del>a</del>")))
                    ++short_failures;
            }
        }));
        other->start();
        // Failures are counted, not compared on the spot: a failing QCOMPARE returns at once,
        // which would leave the other thread running on locals that are gone.
        int long_failures = 0;
        for (int round = 0; round < 40; ++round) {
            if (converter.to_html(long_text).count(QStringLiteral("<del>")) != 2000)
                ++long_failures;
        }
        stop.store(true);
        // Waiting comes before the counts are read and before the QThread is destroyed, which must
        // not happen while it runs.
        other->wait();
        QCOMPARE(long_failures, 0);
        QCOMPARE(short_failures.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestImagePaths)
#include "tst_image_paths.moc"
