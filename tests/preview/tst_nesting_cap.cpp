/*
 * Checks cap_html_nesting, which removes the tags of elements nested deeper than a given limit and
 * keeps their text. Small inputs are compared with exact results; then the converter's HTML for
 * deeply nested Markdown is capped and measured. The two helpers scan tags with expressions of
 * their own, so the measurement does not depend on the code under test.
 */
#include "preview/markdown_converter.h"
#include "preview/nesting_cap.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// The deepest nesting of non-void elements in well-formed HTML.
int element_depth(const QString &html)
{
    // The groups are the slash of a closing tag, the name, and the slash of a self-closing tag.
    // The lazy middle leaves that last slash to its own group. A ">" inside an attribute value
    // would end the match early, so the measured HTML must have none.
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z][a-zA-Z0-9]*)[^>]*?(/?)>"));
    static const QStringList void_elements = {QStringLiteral("br"), QStringLiteral("hr"), QStringLiteral("img")};
    int depth = 0;
    int deepest = 0;
    auto it = tag.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (void_elements.contains(m.captured(2).toLower()) || !m.captured(3).isEmpty())
            continue;
        // The depth is counted on opening, before the comparison: "<a><b></b></a>" goes 1, 2, 1, 0
        // and gives 2.
        if (m.captured(1).isEmpty())
            deepest = std::max(deepest, ++depth);
        else
            --depth;
    }
    return deepest;
}

QString text_only(const QString &html)
{
    // White space goes along with the tags, so the comparison is of the words and their order
    // alone.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>|\\s+"));
    return QString(html).remove(tag);
}

} // namespace

class TestNestingCap : public QObject
{
    Q_OBJECT
private slots:
    void exact_results_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("max_depth");
        QTest::addColumn<QString>("expected");
        QTest::newRow("within the cap, unchanged")
            << "<blockquote>\n<p>a</p>\n</blockquote>\n" << 2 << "<blockquote>\n<p>a</p>\n</blockquote>\n";
        // With a cap of 2, the third blockquote and the paragraph in it lose both their tags. The
        // last paragraph is back at depth 1 and keeps its own.
        QTest::newRow("deeper elements dropped with their closing tags")
            << "<blockquote><blockquote><blockquote><p>a</p></blockquote></blockquote></blockquote><p>b</p>" << 2
            << "<blockquote><blockquote>a</blockquote></blockquote><p>b</p>";
        QTest::newRow("void elements and self-closing tags do not nest")
            << "<ul><li>x<br /><img src=\"a.png\" alt=\"a > b\"><hr/></li></ul>" << 2
            << "<ul><li>x<br /><img src=\"a.png\" alt=\"a > b\"><hr/></li></ul>";
        // The two <div> inside the comment neither count nor get removed; the paragraph, at depth
        // 2, does lose its tags.
        QTest::newRow("comments pass whole")
            << "<div><!-- <div><div> --><p>t</p></div>" << 1 << "<div><!-- <div><div> -->t</div>";
        QTest::newRow("stray closing tag passes") << "</div><p>a</p>" << 1 << "</div><p>a</p>";
        // </div> also ends the span and the dropped <b>. Were they still counted as open, the next
        // paragraph would be past the cap of 2 and lose its tags.
        QTest::newRow("unclosed inner element ends with its parent")
            << "<div><span><b>x</div><p>y</p>" << 2 << "<div><span>x</div><p>y</p>";
        QTest::newRow("a lone < is text") << "<p>1 < 2 <3 <</p>" << 1 << "<p>1 &lt; 2 &lt;3 &lt;</p>";
        QTest::newRow("unbalanced quote is not a tag")
            << "<p><a title=\"x>y</a></p>" << 1 << "<p>&lt;a title=\"x>y</a></p>";
        // Dropping the inner tag must not leave "<a>" behind, one level past the cap.
        QTest::newRow("a dropped tag joins nothing into a new tag")
            << "<d><v><l><d><a<v>>" << 4 << "<d><v><l><d>&lt;a>";
        QTest::newRow("case of names ignored") << "<DIV><div>a</div></DIV>" << 1 << "<DIV>a</DIV>";
    }
    void exact_results()
    {
        QFETCH(QString, html);
        QFETCH(int, max_depth);
        QFETCH(QString, expected);
        QCOMPARE(cap_html_nesting(html, max_depth), expected);
    }

    // What the converter makes of thousands of nested markers comes out no deeper than the cap,
    // with every word still there, in order.
    void deeply_nested_markdown_is_flattened_data()
    {
        QTest::addColumn<QString>("markdown");
        const int depth = 3000;
        QTest::newRow("quotes") << QString(QStringLiteral("> ").repeated(depth) + QStringLiteral("deep words"));
        // Each item is indented two spaces more than the one before, which nests it there. The
        // indentation alone grows with the square of the count, about 90,000 spaces for 300 items.
        QString list;
        for (int i = 0; i < 300; ++i)
            list += QString(i * 2, QLatin1Char(' ')) + QStringLiteral("- item%1\n").arg(i);
        QTest::newRow("lists") << list;
        QTest::newRow("mixed") << QString(QStringLiteral("> - ").repeated(depth) + QStringLiteral("deep words"));
        QTest::newRow("raw html") << QString(QStringLiteral("<div>").repeated(depth) + QStringLiteral("deep words"));
    }
    void deeply_nested_markdown_is_flattened()
    {
        QFETCH(QString, markdown);
        const QString html = MarkdownConverter().to_html(markdown);
        const QString capped = cap_html_nesting(html);
        // Makes sure the input really exceeds the cap; otherwise the next check would pass without
        // proving anything.
        QVERIFY(element_depth(html) > max_preview_nesting);
        QVERIFY(element_depth(capped) <= max_preview_nesting);
        QCOMPARE(text_only(capped), text_only(html));
    }
};

QTEST_APPLESS_MAIN(TestNestingCap)
#include "tst_nesting_cap.moc"
