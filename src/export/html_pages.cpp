/*
 * Builds two complete HTML pages as lists of lines joined with newlines, and works out the file
 * name an export proposes. Both pages take their opening lines from page_head and their ending
 * from page_body; in between, each builder adds its title and a style block, one holding the
 * caller's CSS and the other a fixed sheet. The order of the appends is the order of the output,
 * and page_head leaves the head element open for page_body to close, so that call has to come
 * last.
 */
#include "export/html_pages.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// Pads the first line only: text that holds line breaks keeps its own indentation from the second
// line on, and an empty text gives a line of nothing but spaces.
QString indent(int spaces, const QString &text)
{
    return QString(spaces, QLatin1Char(' ')) + text;
}

// Lines 1-5, shared by both pages.
QStringList page_head()
{
    // The head element stays open here because each page still adds its own title and style block
    // to it.
    return {
        QStringLiteral("<!DOCTYPE html>"),
        QStringLiteral("<html lang=\"ja\">"),
        QStringLiteral("<head>"),
        indent(4, QStringLiteral("<meta charset=\"UTF-8\">")),
        indent(4, QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">")),
    };
}

const QStringList &page_box_declarations()
{
    // Built once, on the first call, and shared by both pages, so a change here alters the export
    // and the browser preview alike. The !important marks let the overflow values win over
    // ordinary rules in the custom style sheet.
    static const QStringList declarations = {
        QStringLiteral("max-width: 800px;"),
        QStringLiteral("margin: 0 auto;"),
        QStringLiteral("padding: 20px;"),
        QStringLiteral("font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif;"),
        QStringLiteral("line-height: 1.6;"),
        QStringLiteral("color: #333;"),
        QStringLiteral("overflow: visible !important;"),
        QStringLiteral("overflow-x: visible !important;"),
        QStringLiteral("overflow-y: visible !important;"),
    };
    return declarations;
}

// A rule with one declaration per line. opening is what follows the selector ("{" or "{ ").
void block_rule(QStringList &lines, const QString &selector, const QString &opening, const QStringList &declarations)
{
    lines << indent(8, selector + QLatin1Char(' ') + opening);
    for (const QString &declaration : declarations)
        lines << indent(12, declaration);
    lines << indent(8, QStringLiteral("}"));
}

// The compact form for short rules, e.g. "a:hover { text-decoration: underline; }" on a single
// line.
void one_line_rule(QStringList &lines, const QString &selector, const QString &declarations)
{
    lines << indent(8, selector + QStringLiteral(" { ") + declarations + QStringLiteral(" }"));
}

void page_body(QStringList &lines, const QString &body_html)
{
    // The fragment goes in as one entry, so the four spaces land before its first line only.
    // Indenting its other lines would add visible spaces inside pre elements.
    lines << QStringLiteral("</head>") << QStringLiteral("<body>") << indent(4, body_html) << QStringLiteral("</body>")
          << QStringLiteral("</html>");
}

} // namespace

QString build_export_page(const QString &custom_css, const QString &body_html)
{
    QStringList lines = page_head();
    // The custom CSS comes before the fixed rule: where both set the same property with equal
    // specificity and importance, the later one, the fixed rule, wins.
    lines << indent(4, QStringLiteral("<title>Markdown Preview Export</title>")) << indent(4, QStringLiteral("<style>"))
          << indent(8, QStringLiteral("/* Custom CSS from the editor */")) << indent(8, custom_css) << indent(8, QString())
          << indent(8, QStringLiteral("/* Additional export styles */"));
    block_rule(lines, QStringLiteral("html, body"), QStringLiteral("{"), page_box_declarations());
    lines << indent(8, QString()) << indent(4, QStringLiteral("</style>"));
    page_body(lines, body_html);
    return lines.join(QLatin1Char('\n'));
}

QString build_browser_page(const QString &body_html)
{
    // The two openings differ only in a trailing space after the brace, which CSS ignores but
    // which is part of the generated text.
    const QString open = QStringLiteral("{");
    const QString open_spaced = QStringLiteral("{ ");
    QStringList lines = page_head();
    lines << indent(4, QStringLiteral("<title>Markdown Preview</title>")) << indent(4, QStringLiteral("<style>"));
    block_rule(lines, QStringLiteral("html, body"), open, page_box_declarations());
    block_rule(lines, QStringLiteral("h1, h2, h3, h4, h5, h6"), open_spaced,
               {QStringLiteral("color: #2c3e50;"), QStringLiteral("margin-top: 24px;"),
                QStringLiteral("margin-bottom: 8px;")});
    one_line_rule(lines, QStringLiteral("h1"), QStringLiteral("border-bottom: 2px solid #3498db; padding-bottom: 5px;"));
    one_line_rule(lines, QStringLiteral("h2"), QStringLiteral("border-bottom: 1px solid #bdc3c7; padding-bottom: 5px;"));
    block_rule(lines, QStringLiteral("code"), open_spaced,
               {QStringLiteral("background-color: #f8f9fa;"), QStringLiteral("padding: 2px 4px;"),
                QStringLiteral("border-radius: 3px;"), QStringLiteral("font-family: 'Courier New', monospace;")});
    // Long code lines scroll inside their own block, whereas the page box itself keeps its
    // overflow visible.
    block_rule(lines, QStringLiteral("pre"), open_spaced,
               {QStringLiteral("background-color: #f8f9fa;"), QStringLiteral("padding: 16px;"),
                QStringLiteral("border-radius: 6px;"), QStringLiteral("overflow-x: auto;"),
                QStringLiteral("border-left: 4px solid #3498db;")});
    block_rule(lines, QStringLiteral("blockquote"), open_spaced,
               {QStringLiteral("border-left: 4px solid #3498db;"), QStringLiteral("margin: 0;"),
                QStringLiteral("padding-left: 16px;"), QStringLiteral("color: #666;")});
    block_rule(lines, QStringLiteral("table"), open_spaced,
               {QStringLiteral("border-collapse: collapse;"), QStringLiteral("width: 100%;"),
                QStringLiteral("margin: 16px 0;")});
    // Borders and padding for both kinds of cell; the th rule that follows only adds the header's
    // background and weight.
    block_rule(lines, QStringLiteral("th, td"), open,
               {QStringLiteral("border: 1px solid #ddd;"), QStringLiteral("padding: 8px 12px;"),
                QStringLiteral("text-align: left;")});
    block_rule(lines, QStringLiteral("th"), open_spaced,
               {QStringLiteral("background-color: #f2f2f2;"), QStringLiteral("font-weight: bold;")});
    one_line_rule(lines, QStringLiteral("tr:nth-child(even)"), QStringLiteral("background-color: #f9f9f9;"));
    one_line_rule(lines, QStringLiteral("a"), QStringLiteral("color: #3498db; text-decoration: none;"));
    one_line_rule(lines, QStringLiteral("a:hover"), QStringLiteral("text-decoration: underline;"));
    block_rule(lines, QStringLiteral("img"), open_spaced,
               {QStringLiteral("max-width: 100%;"), QStringLiteral("height: auto;"), QStringLiteral("display: block;")});
    block_rule(lines, QStringLiteral("hr"), open_spaced,
               {QStringLiteral("border: none;"), QStringLiteral("border-top: 2px solid #ecf0f1;"),
                QStringLiteral("margin: 20px 0;")});
    lines << indent(4, QStringLiteral("</style>"));
    page_body(lines, body_html);
    return lines.join(QLatin1Char('\n'));
}

QString suggested_export_path(const QString &current_file, const QString &timestamp_name,
                              const QString &extension, const QString &last_dir)
{
    // Without a document this name is used as it stands. The extension is not appended to it, so
    // the caller has to pass a complete file name.
    QString name = timestamp_name;
    if (!current_file.isEmpty()) {
        // Only the last extension goes ("notes.v2.md" -> "notes.v2"); a leading dot is part of the name.
        name = QFileInfo(current_file).fileName();
        // This is -1 for a name without a dot; the loop below then does not run and nothing is
        // cut.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        bool only_dots_before = true;
        for (qsizetype i = 0; i < dot; ++i)
            only_dots_before = only_dots_before && name[i] == QLatin1Char('.');
        // With extension "pdf", "notes.md" has its dot at 5 and becomes "notes.pdf"; ".profile"
        // has it at 0 and becomes ".profile.pdf"; "..md" has only a dot before its last one and
        // becomes "..md.pdf".
        if (dot > 0 && !only_dots_before)
            name.truncate(dot);
        name += QLatin1Char('.') + extension;
    }
    // The name carries no directory of the document: without last_dir the result is a bare file
    // name.
    return last_dir.isEmpty() ? name : QDir(last_dir).filePath(name);
}
