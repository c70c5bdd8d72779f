/*
 * Draws Markdown into a PDF line by line with a few prefix rules rather than a full parser.
 * write_markdown_text_pdf creates the document, has a font chosen, runs the renderer and saves the
 * file. The main loop gathers fenced code and tables for their own methods and passes other
 * non-blank lines to render_line. They all share the document's cursor and current font, so the
 * font has to be set before rendering starts. Text that the font cannot show is generally tried
 * again as plain ASCII, and wider failures are logged and replaced by a simpler rendering.
 */
#include "export/pdf_text_renderer.h"

#include "core/console.h"
#include "core/describe.h"
#include "export/pdf_writer.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QRawFont>

namespace {

using After = PdfDocument::After;

const QString kLoopTag = QStringLiteral("_process_markdown_to_pdf");

bool is_builtin(const QString &family)
{
    return family.compare(QLatin1String(PdfDocument::builtin_family), Qt::CaseInsensitive) == 0;
}

// The limit does not include the dots: a text of 61 characters with a limit of 60 comes out 63
// long.
QString cut_with_ellipsis(const QString &text, qsizetype limit)
{
    return character_count(text) > limit ? first_characters(text, limit) + QStringLiteral("...") : text;
}

// One heading level: the prefix that selects it, the font size, the cell height and the gap left
// below.
struct Heading
{
    const char *marker;
    double size;
    double height;
    double after;
};

// Each marker ends in a space, so "## x" does not match "# " and the order of the entries does not
// matter. A "#" with no space after it is drawn as ordinary text.
constexpr Heading kHeadings[] = {
    {"# ", 18, 12, 3}, {"## ", 16, 10, 2}, {"### ", 14, 10, 2},
    {"#### ", 12, 8, 1}, {"##### ", 11, 8, 1}, {"###### ", 10, 8, 1},
};

// Matches a single digit from 1 to 5, a dot and a space, as in "3. Save"; other numbers are drawn
// as ordinary paragraphs.
bool is_numbered_item(const QString &line)
{
    return line.size() >= 3 && line[0] >= QLatin1Char('1') && line[0] <= QLatin1Char('5')
        && line[1] == QLatin1Char('.') && line[2] == QLatin1Char(' ');
}

} // namespace

// Counts code points, not UTF-16 units: a letter followed by one surrogate pair has size 3 but
// counts as 2. An unpaired surrogate counts as one.
qsizetype character_count(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

// The index moves in UTF-16 units while taken counts characters, so the cut cannot fall inside a
// surrogate pair. A count beyond the end returns the whole text.
QString first_characters(const QString &text, qsizetype count)
{
    qsizetype i = 0;
    for (qsizetype taken = 0; taken < count && i < text.size(); ++taken) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++i;
    }
    return text.left(i);
}

void MarkdownPdfRenderer::_process_markdown_to_pdf(PdfDocument &pdf, const QString &content)
{
    const QStringList lines = content.split(QLatin1Char('\n'));
    try {
        bool in_code_block = false;
        QStringList code_lines;
        qsizetype i = 0;
        while (i < lines.size()) {
            const QString line = lines[i].trimmed();
            // Blank lines add a small gap in normal text. Inside a fence they are dropped, so
            // code_lines holds only non-blank lines, which the height of the code box relies on.
            if (line.isEmpty()) {
                if (!in_code_block)
                    pdf.ln(3);
                ++i;
                continue;
            }
            // The text is filled in last, so a "%1" inside the document's own line is not taken
            // for a placeholder.
            console::log(kLoopTag, QStringLiteral("Line %1: %2").arg(i + 1).arg(first_characters(line, 50)));
            if (line.startsWith(QLatin1String("```"))) {
                // A fence toggles the state: the closing one draws what was collected, the opening
                // one starts from an empty list. Whatever follows the backticks, such as a
                // language name, is not drawn.
                if (in_code_block)
                    _render_code_block(pdf, code_lines);
                in_code_block = !in_code_block;
                code_lines.clear();
                ++i;
                continue;
            }
            if (in_code_block) {
                code_lines.append(line);
                ++i;
                continue;
            }
            // A table needs two pipes in this line and a pipe plus "---" in the next. If the
            // collector still finds no rows, because this line is itself a separator, it is drawn
            // like any other line.
            if (line.count(QLatin1Char('|')) >= 2 && i + 1 < lines.size() && lines[i + 1].contains(QLatin1Char('|'))
                && lines[i + 1].contains(QLatin1String("---"))) {
                if (const auto table = _collect_table_data(lines, i)) {
                    _render_table(pdf, table->rows);
                    // The collector has consumed at least the current line, so this index lies
                    // beyond i and the loop moves forward.
                    i = table->next_index;
                    continue;
                }
            }
            render_line(pdf, line);
            ++i;
        }
        console::log(kLoopTag, QStringLiteral("Processed %1 lines").arg(lines.size()));
    } catch (const std::exception &e) {
        // The fallback shows the first ten lines of the content, not those around the failure, cut
        // to 80 characters each. Each line has its own try, so one that cannot be drawn does not
        // hide the rest.
        console::log(kLoopTag, QStringLiteral("Error processing markdown: %1").arg(describe(e)));
        try {
            pdf.set_font(QLatin1String(PdfDocument::builtin_family), QString(), 12);
            pdf.cell(0, 8, QStringLiteral("[Error processing markdown content]"), After::NextLine);
            pdf.ln(3);
            for (const QString &raw : lines.mid(0, 10)) {
                if (raw.trimmed().isEmpty())
                    continue;
                try {
                    pdf.cell(0, 8, first_characters(raw, 80), After::NextLine);
                    pdf.ln(2);
                } catch (const std::exception &) {
                    // The font cannot show this line; the others still say what the document held.
                }
            }
        } catch (const std::exception &e2) {
            console::log(kLoopTag, QStringLiteral("Fallback also failed: %1").arg(describe(e2)));
        }
    }
}

void MarkdownPdfRenderer::render_line(PdfDocument &pdf, const QString &line)
{
    // Only style and size change from line to line. The family is the one chosen at setup, which
    // registers the regular, bold and italic styles requested below.
    const QString family = pdf.font_family();
    for (const Heading &heading : kHeadings) {
        const QLatin1String marker(heading.marker);
        if (!line.startsWith(marker))
            continue;
        pdf.set_font(family, QStringLiteral("B"), heading.size);
        const QString text = line.mid(marker.size());
        try {
            pdf.cell(0, heading.height, text, After::NextLine);
        } catch (const std::exception &) {
            // If this second attempt throws as well, the exception leaves render_line and ends the
            // main loop in its fallback.
            pdf.cell(0, heading.height, _convert_to_safe_text(text), After::NextLine);
        }
        pdf.ln(heading.after);
        return;
    }
    if (line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* "))) {
        pdf.set_font(family, QString(), 12);
        // The marker's cell does not ask for After::NextLine, so the item's text follows on the
        // same line.
        pdf.cell(5, 8, QStringLiteral("\u2022"));
        _add_wrapped_text(pdf, _process_inline_formatting(line.mid(2)));
        pdf.ln(2);
    } else if (is_numbered_item(line)) {
        pdf.set_font(family, QString(), 12);
        // For "3. Save" the marker is "3." and the text, taken from index 3, is "Save".
        pdf.cell(5, 8, line.left(2));
        _add_wrapped_text(pdf, _process_inline_formatting(line.mid(3)));
        pdf.ln(2);
    } else if (line.startsWith(QLatin1String("---")) || line.startsWith(QLatin1String("***"))) {
        pdf.ln(3);
        // Runs from 20 to 190, which leaves equal space at both sides of an A4 page 210 mm wide.
        pdf.line(20, pdf.get_y(), 190, pdf.get_y());
        pdf.ln(3);
    } else if (line.startsWith(QLatin1String("> "))) {
        pdf.set_font(family, QStringLiteral("I"), 11);
        _add_wrapped_text(pdf, _process_inline_formatting(line.mid(2)));
        pdf.ln(3);
    } else {
        pdf.set_font(family, QString(), 12);
        _add_wrapped_text(pdf, _process_inline_formatting(line));
        pdf.ln(3);
    }
}

void MarkdownPdfRenderer::_render_code_block(PdfDocument &pdf, const QStringList &code_lines)
{
    const QString tag = QStringLiteral("_render_code_block");
    try {
        pdf.ln(2);
        const double top = pdf.get_y();
        const QString family = pdf.font_family();
        bool font_set = false;
        if (!is_builtin(family)) {
            try {
                pdf.set_font(family, QString(), 9);
                font_set = true;
            } catch (const std::exception &) {
            }
        }
        // Reached when the current family is the built-in one or could not be set at this size.
        if (!font_set)
            pdf.set_font(QLatin1String(PdfDocument::builtin_family), QString(), 9);

        // Five units for each line, matching the ln(5) below, plus four of padding: three lines
        // give 19.
        const double height = code_lines.size() * 5.0 + 4.0;
        pdf.rect(15, top, 180, height, QStringLiteral("D"));
        pdf.set_fill_color(248, 249, 250);
        pdf.rect(15, top, 180, height, QStringLiteral("F"));
        // The outline follows the fill, which would otherwise cover the inner half of its stroke.
        pdf.rect(15, top, 180, height, QStringLiteral("D"));
        pdf.set_text_color(0, 0, 0);

        int count = 0;
        for (const QString &line : code_lines) {
            if (line.trimmed().isEmpty())
                continue;
            const QString text = cut_with_ellipsis(line, 60);
            try {
                pdf.cell(170, 5, text);
            } catch (const std::exception &) {
                // Three steps for each line: the text itself, its ASCII form, then a fixed
                // placeholder. Only a failure of the placeholder abandons the block and leads to
                // the outer catch.
                try {
                    pdf.cell(170, 5, _convert_to_safe_text(text));
                } catch (const std::exception &) {
                    pdf.cell(170, 5, QStringLiteral("[Code]"));
                }
            }
            pdf.ln(5);
            ++count;
        }
        pdf.ln(2);
        console::log(tag, QStringLiteral("Rendered %1 code lines").arg(count));
    } catch (const std::exception &e) {
        console::log(tag, QStringLiteral("Error rendering code block: %1").arg(describe(e)));
        try {
            pdf.set_font(QLatin1String(PdfDocument::builtin_family), QString(), 9);
            pdf.cell(0, 6, QStringLiteral("[Code Block]"), After::NextLine);
            int shown = 0;
            for (const QString &line : code_lines) {
                // Only lines actually drawn count towards the five; blank ones are passed over.
                if (shown == 5)
                    break;
                if (line.trimmed().isEmpty())
                    continue;
                pdf.cell(0, 6, _convert_to_safe_text(first_characters(line, 80)), After::NextLine);
                ++shown;
            }
            pdf.ln(2);
        } catch (const std::exception &e2) {
            console::log(tag, QStringLiteral("Fallback also failed: %1").arg(describe(e2)));
        }
    }
}

std::optional<MarkdownPdfRenderer::TableData> MarkdownPdfRenderer::_collect_table_data(const QStringList &lines,
                                                                                       qsizetype start_index) const
{
    TableData table;
    qsizetype i = start_index;
    for (; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // Separator lines are recognised by their content and give no row, but they do not end the
        // table either.
        if (line.contains(QLatin1String("---")) && line.contains(QLatin1Char('|')))
            continue;
        // A blank line has no pipes, so it ends the table too.
        if (line.count(QLatin1Char('|')) < 2)
            break;
        QStringList cells = line.split(QLatin1Char('|'));
        for (QString &cell : cells)
            cell = cell.trimmed();
        // "| a | b |" splits into four parts whose outer two are empty; removing them leaves "a"
        // and "b". A row without outer pipes, such as "a | b | c", keeps all its parts.
        if (cells.size() > 2 && cells.first().isEmpty() && cells.last().isEmpty()) {
            cells.removeFirst();
            cells.removeLast();
        }
        table.rows.append(cells);
    }
    if (table.rows.isEmpty())
        return std::nullopt;
    table.next_index = i;
    return table;
}

void MarkdownPdfRenderer::_render_table(PdfDocument &pdf, const QList<QStringList> &table_data)
{
    if (table_data.isEmpty())
        return;
    const QString tag = QStringLiteral("_render_table");
    // The first row sets the column width for the whole table: three columns get 60 each. Rows
    // from _collect_table_data have at least one cell, so the division below is not by zero.
    const qsizetype columns = table_data.first().size();
    try {
        const double column_width = 180.0 / double(columns);
        const QString family = pdf.font_family();
        pdf.ln(2);
        for (qsizetype r = 0; r < table_data.size(); ++r) {
            // Kept because drawing a cell moves the cursor; each cell in the row is positioned
            // from this value.
            const double top = pdf.get_y();
            if (r == 0) {
                pdf.set_font(family, QStringLiteral("B"), 10);
                pdf.set_fill_color(242, 242, 242);
                pdf.rect(15, top, 180, 8, QStringLiteral("F"));
            } else {
                pdf.set_font(family, QString(), 9);
            }
            const QStringList &row = table_data[r];
            for (qsizetype c = 0; c < row.size(); ++c) {
                const double x = 15 + double(c) * column_width;
                pdf.rect(x, top, column_width, 8, QStringLiteral("D"));
                // The text sits 2 in from the left and 1 down, hence a cell 4 narrower than the
                // column and 6 high within the 8 of the box.
                pdf.set_xy(x + 2, top + 1);
                pdf.cell(column_width - 4, 6, cut_with_ellipsis(row[c], 20));
            }
            pdf.ln(8);
        }
        pdf.ln(2);
        console::log(tag, QStringLiteral("Rendered table with %1 rows and %2 columns").arg(table_data.size()).arg(columns));
    } catch (const std::exception &e) {
        console::log(tag, QStringLiteral("Error rendering table: %1").arg(describe(e)));
        // Nothing is caught here: if the substitute fails too, the exception reaches the main
        // loop's handler. It shows at most three rows with three cells each.
        pdf.set_font(QLatin1String(PdfDocument::builtin_family), QString(), 9);
        pdf.cell(0, 6, QStringLiteral("[Table]"), After::NextLine);
        for (const QStringList &row : table_data.mid(0, 3))
            pdf.cell(0, 6, first_characters(row.mid(0, 3).join(QStringLiteral(" | ")), 80), After::NextLine);
        pdf.ln(2);
    }
}

QString MarkdownPdfRenderer::_process_inline_formatting(const QString &text) const
{
    // Emphasis, links and code marks are written as typed: the renderer draws plain lines.
    return text;
}

void MarkdownPdfRenderer::write_wrapped_line(PdfDocument &pdf, const QString &line)
{
    try {
        pdf.cell(0, 8, line, After::NextLine);
    } catch (const std::exception &) {
        pdf.cell(0, 8, _convert_to_safe_text(line), After::NextLine);
    }
}

void MarkdownPdfRenderer::_add_wrapped_text(PdfDocument &pdf, const QString &text)
{
    constexpr qsizetype kLineLength = 80;
    try {
        // Text that fits is written unchanged; only longer text is split at its spaces.
        if (character_count(text) <= kLineLength) {
            write_wrapped_line(pdf, text);
            return;
        }
        // Counting characters, not measuring: good enough for a fallback, and a text without
        // spaces (Japanese) stays one word that runs past the margin rather than being cut.
        QString current;
        for (const QString &word : text.split(QLatin1Char(' '))) {
            // The count includes the space after each word already taken: with 76 characters in
            // current, a word of 4 still fits, while one of 5 would make 81 and starts a new line.
            if (character_count(current) + character_count(word) <= kLineLength) {
                current += word + QLatin1Char(' ');
                continue;
            }
            // When the very first word is over the limit, current is still empty, and this check
            // avoids writing a blank line before it.
            if (!current.trimmed().isEmpty())
                write_wrapped_line(pdf, current.trimmed());
            current = word + QLatin1Char(' ');
        }
        if (!current.trimmed().isEmpty())
            write_wrapped_line(pdf, current.trimmed());
    } catch (const std::exception &) {
        try {
            // The whole text goes into one cell here, after any lines already written. A further
            // failure is only logged, so the main loop carries on with the next line.
            pdf.cell(0, 8, _convert_to_safe_text(text), After::NextLine);
        } catch (const std::exception &e) {
            console::log(QStringLiteral("_add_wrapped_text"), QStringLiteral("Error handling text: %1").arg(describe(e)));
        }
    }
}

QString MarkdownPdfRenderer::_convert_to_safe_text(const QString &text)
{
    try {
        QString ascii;
        ascii.reserve(text.size());
        // Working on code points turns a surrogate pair into a single mark rather than two.
        for (const char32_t c : text.toUcs4())
            ascii += c < 0x80 ? QChar(char16_t(c)) : QLatin1Char('?');
        return ascii.replace(QLatin1String("?"), QLatin1String("[?]"));
    } catch (const std::exception &e) {
        console::log(QStringLiteral("_convert_to_safe_text"), QStringLiteral("Error converting text: %1").arg(describe(e)));
        return QStringLiteral("[Text]");
    }
}

QString find_installed_japanese_family()
{
    auto covers_japanese = [](const QString &family) {
        QFont font(family);
        // Without this, Qt could take missing characters from other fonts, and the check would not
        // speak for the family itself.
        font.setStyleStrategy(QFont::NoFontMerging);
        const QRawFont raw = QRawFont::fromFont(font);
        // Hiragana, a common kanji and the ideographic full stop.
        return raw.isValid() && raw.supportsCharacter(0x3042u) && raw.supportsCharacter(0x6F22u)
            && raw.supportsCharacter(0x3002u);
    };
    // IPA Gothic first: with it, text copied out of the PDF comes back exactly.
    for (const QString &preferred : {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")}) {
        // hasFamily is asked first because Qt quietly substitutes another font for a family that
        // is not installed.
        if (QFontDatabase::hasFamily(preferred) && covers_japanese(preferred))
            return preferred;
    }
    for (const QString &family : QFontDatabase::families(QFontDatabase::Japanese)) {
        if (covers_japanese(family))
            return family;
    }
    // An empty name tells setup_pdf_text_font to use the built-in font.
    return {};
}

QStringList PdfFontOptions::default_pdf_font_files()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("C:/Windows/Fonts/msgothic.ttc"), QStringLiteral("C:/Windows/Fonts/meiryo.ttc"),
            QStringLiteral("C:/Windows/Fonts/yuanti.ttc")};
#else
    return {};
#endif
}

QString setup_pdf_text_font(PdfDocument &pdf, const PdfFontOptions &options)
{
    const QString tag = QStringLiteral("export_pdf");
    const QStringList styles = {QString(), QStringLiteral("B"), QStringLiteral("I")};
    try {
        for (const QString &file : options.font_files) {
            if (!QFileInfo(file).isFile())
                continue;
            // The part before the first dot becomes the family name: "msgothic.ttc" is registered
            // as "msgothic".
            const QString name = QFileInfo(file).fileName().section(QLatin1Char('.'), 0, 0);
            try {
                // All three styles come from the same file, so that later requests for bold or
                // italic find a registered font. An error in any of them, or in selecting the
                // font, moves on to the next file.
                for (const QString &style : styles)
                    pdf.add_font(name, style, file);
                pdf.set_font(name, QString(), 12);
                console::log(tag, QStringLiteral("Using Japanese font: %1").arg(name));
                return name;
            } catch (const std::exception &e) {
                console::log(tag, QStringLiteral("Failed to add font %1: %2").arg(file, describe(e)));
            }
        }
        if (options.use_installed_japanese_font) {
            const QString family = find_installed_japanese_family();
            if (!family.isEmpty()) {
                for (const QString &style : styles)
                    pdf.add_installed_font(family, style, family);
                pdf.set_font(family, QString(), 12);
                console::log(tag, QStringLiteral("Using Japanese font: %1").arg(family));
                return family;
            }
        }
    } catch (const std::exception &e) {
        // Catches failures of the installed font, among others; control then falls through to the
        // built-in one.
        console::log(tag, QStringLiteral("Font setup error: %1").arg(describe(e)));
    }
    pdf.set_font(QLatin1String(PdfDocument::builtin_family), QString(), 12);
    return QLatin1String(PdfDocument::builtin_family);
}

QString write_markdown_text_pdf(const QString &content, const QString &filename, const PdfFontOptions &options)
{
    PdfDocument pdf;
    // Margins and page breaking are set before the first page is added, and the page exists before
    // anything is drawn. The renderer handles its own standard exceptions, so a problem in the
    // content still leads to a saved file, while an error from output reaches the caller.
    pdf.set_margins(10, 10, 10);
    pdf.set_auto_page_break(true, 20);
    pdf.add_page();
    const QString font_name = setup_pdf_text_font(pdf, options);
    MarkdownPdfRenderer renderer;
    renderer._process_markdown_to_pdf(pdf, content);
    pdf.output(filename);
    return font_name;
}
