/*
 * Reads Markdown line by line with a few patterns instead of a full parser, to give an outline and
 * text counts. extract_headings and strip_markdown walk the text alike: they cut at line feeds,
 * drop a trailing carriage return and carry an open code fence from line to line, so a "#" in code
 * is neither heading nor markup. count_text and count_characters both measure what strip_markdown
 * leaves, so a selection and a whole text follow the same rule.
 */
#include "editor/writing_measures.h"
#include "core/code_fence.h"

#include <QRegularExpression>
#include <QStringView>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

// "# Title #" → level and title; none for anything else.
std::optional<Heading> atx_heading(QStringView line)
{
    const qsizetype indent = leading_spaces(line);
    // A deeper indent makes the line indented code in Markdown.
    if (indent > 3)
        return std::nullopt;
    qsizetype n = indent;
    while (n < line.size() && line[n] == QLatin1Char('#'))
        ++n;
    const qsizetype level = n - indent;
    if (level < 1 || level > 6)
        return std::nullopt;
    // "#Title" without a space is ordinary text, while a lone "#" passes and gives an empty title.
    if (n < line.size() && line[n] != QLatin1Char(' ') && line[n] != QLatin1Char('\t'))
        return std::nullopt;
    QStringView title = line.mid(n).trimmed();
    // A closing run of "#" goes when a space stands before it (or it is all there is).
    qsizetype end = title.size();
    while (end > 0 && title[end - 1] == QLatin1Char('#'))
        --end;
    // "Title ##" becomes "Title", but "C#" keeps its mark because a letter stands before it.
    if (end < title.size() && (end == 0 || title[end - 1] == QLatin1Char(' ') || title[end - 1] == QLatin1Char('\t')))
        title = title.left(end).trimmed();
    // The position is only a placeholder: the line does not know where it lies, so
    // extract_headings fills it in.
    return Heading{int(level), title.toString(), 0};
}

// "===" gives 1, "---" gives 2; anything else 0.
int setext_level(QStringView line)
{
    if (leading_spaces(line) > 3)
        return 0;
    const QStringView t = line.trimmed();
    if (t.isEmpty())
        return 0;
    const QChar mark = t[0];
    if (mark != QLatin1Char('=') && mark != QLatin1Char('-'))
        return 0;
    // One differing character is enough to refuse the line, so "- - -" is no underline.
    for (QChar c : t) {
        if (c != mark)
            return 0;
    }
    return mark == QLatin1Char('=') ? 1 : 2;
}

// A line that can be (the last line of) a paragraph, and so sit over a setext underline.
bool paragraph_line(QStringView line)
{
    if (line.trimmed().isEmpty() || leading_spaces(line) > 3)
        return false;
    // Refuses list items, quotes, rules and lines that begin with a table pipe, so "- item" over
    // "---" makes no heading. "*word*" still passes, as no space follows the star.
    static const QRegularExpression not_paragraph(QStringLiteral(R"(^\s{0,3}([>*+-]\s|[>]|\d{1,9}[.)]\s|[-*_](\s*[-*_]){2,}\s*$|\|))"));
    return !not_paragraph.match(line).hasMatch();
}

qsizetype graphemes(QStringView text, bool skip_space)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        // Each cluster is judged by its first character, which lies at start. A letter followed by
        // a combining accent is two characters but one step of the finder, so it counts once.
        if (!skip_space || !text[start].isSpace())
            ++count;
        start = next;
    }
    return count;
}

} // namespace

QList<Heading> extract_headings(const QString &text)
{
    QList<Heading> headings;
    std::optional<CodeFence> open_fence;
    qsizetype start = 0;
    qsizetype previous_start = -1;
    bool previous_is_paragraph = false;
    const QStringView all(text);
    // The end itself is a valid start, so an empty text and the empty line after a final line feed
    // each get a pass. The break at the bottom ends the loop.
    while (start <= all.size()) {
        qsizetype end = all.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = all.size();
        QStringView line = all.mid(start, end - start);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Stays false for fences, headings and underlines, so "Title", "===", "---" gives one
        // heading and not two.
        bool is_paragraph = false;
        // Tested first, so that nothing inside a fence is read as a heading. A fence that is never
        // closed runs to the end of the text.
        if (open_fence) {
            if (closes_code_fence(*open_fence, line))
                open_fence.reset();
        } else if (const auto fence = code_fence_of(line)) {
            open_fence = fence;
        } else if (auto heading = atx_heading(line)) {
            heading->position = start;
            headings.append(*heading);
        } else if (const int level = setext_level(line); level && previous_is_paragraph) {
            // The line feed before the underline is left out: for "Title" over "===", start is 6
            // and the length is 6 - 1 - 0 = 5. The heading's position is that of the title, not of
            // the underline.
            const QStringView title = all.mid(previous_start, start - 1 - previous_start).trimmed();
            headings.append(Heading{level, title.toString(), previous_start});
        } else {
            is_paragraph = paragraph_line(line);
        }
        // Only a single paragraph line is taken as the setext title; a longer paragraph's
        // earlier lines are left out of the outline, which is all a title in a list needs.
        previous_is_paragraph = is_paragraph;
        previous_start = start;
        if (end == all.size())
            break;
        start = end + 1;
    }
    return headings;
}

int heading_at(const QList<Heading> &headings, qsizetype position)
{
    // Needs ascending positions, as extract_headings delivers them. With headings at 10, 40 and
    // 90, position 40 gives index 1, 39 gives 0 and 5 gives -1.
    const auto after = std::upper_bound(headings.begin(), headings.end(), position,
                                        [](qsizetype p, const Heading &h) { return p < h.position; });
    return int(after - headings.begin()) - 1;
}

QString strip_markdown(const QString &text)
{
    QString out;
    out.reserve(text.size());
    std::optional<CodeFence> open_fence;
    qsizetype start = 0;
    const QStringView all(text);
    static const QRegularExpression line_markers(
        QStringLiteral(R"(^\s{0,3}(#{1,6}\s+|>\s?|[*+-]\s+(\[[ xX]\]\s+)?|\d{1,9}[.)]\s+))"));
    static const QRegularExpression table_rule(QStringLiteral(R"(^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$)"));
    // Group 1 holds an image's description and group 2 a link's text. The other alternatives
    // capture nothing, so the loop below drops them whole.
    static const QRegularExpression inline_markup(QStringLiteral(
        R"(!\[([^\]]*)\]\([^)]*\)|\[([^\]]*)\]\([^)]*\)|<[^>\n]+>|\*\*|__|~~|[*_`|]|\s#+\s*$)"));
    while (start <= all.size()) {
        qsizetype end = all.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = all.size();
        QString line = all.mid(start, end - start).toString();
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (open_fence) {
            if (closes_code_fence(*open_fence, line))
                open_fence.reset();
            else
                out += line;  // code is text the reader sees
        } else if (const auto fence = code_fence_of(line)) {
            open_fence = fence;
        } else if (setext_level(line) || table_rule.match(line).hasMatch()) {
            // underlines, rules and table alignment rows carry no words
        } else {
            line.remove(line_markers);
            QString kept;
            qsizetype last = 0;
            auto it = inline_markup.globalMatch(line);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                // Copies the plain text between two matches. In "a **b** c" the matches start at 2
                // and 5, so "a " and "b" are kept here and " c" after the loop.
                kept += QStringView(line).mid(last, m.capturedStart() - last);
                // Link text and image descriptions are read; the rest of the syntax is not.
                if (m.capturedLength(1) > 0)
                    kept += m.captured(1);
                else if (m.capturedLength(2) > 0)
                    kept += m.captured(2);
                last = m.capturedEnd();
            }
            kept += QStringView(line).mid(last);
            out += kept;
        }
        if (end == all.size())
            break;
        // Written after dropped lines too, so the result has as many lines as the text, which
        // count_text needs for its lines and sheets.
        out += QLatin1Char('\n');
        start = end + 1;
    }
    return out;
}

TextCounts count_text(const QString &text)
{
    TextCounts counts;
    const QString plain = strip_markdown(text);
    bool in_paragraph = false;
    bool in_word = false;
    // Rows of 20 cells, rounded up for each line on its own: 45 clusters take (45 + 19) / 20 = 3
    // rows.
    qsizetype sheet_lines = 0;
    for (QStringView line : QStringView(plain).split(QLatin1Char('\n'))) {
        ++counts.lines;
        const qsizetype with_spaces = graphemes(line, false);
        const qsizetype without = graphemes(line, true);
        counts.characters += without;
        counts.characters_with_spaces += with_spaces;
        // Each line of the text starts a new line of the sheet, an empty one too.
        sheet_lines += std::max<qsizetype>(1, (with_spaces + 19) / 20);
        const bool blank = without == 0;
        if (!blank && !in_paragraph)
            ++counts.paragraphs;
        // A paragraph is a run of lines with visible text. An underline stripped to nothing ends
        // one as well, so "Title", "===", "Text" counts two.
        in_paragraph = !blank;
        for (QChar c : line) {
            const bool latin = c.unicode() < 0x250 && c.isLetterOrNumber();
            if (latin && !in_word)
                ++counts.latin_words;
            // An apostrophe carries on a word but cannot begin one: "don't" is one word,
            // "well-known" two.
            in_word = latin || (in_word && (c == QLatin1Char('\'') || c == QChar(0x2019)));
        }
        in_word = false;
    }
    // Splitting an empty string still yields one empty line, which the loop has counted.
    if (text.isEmpty())
        counts.lines = 0;
    // Rounded up again: 21 rows give 40 / 20 = 2 sheets. A text without visible characters takes
    // none, however many lines it has.
    counts.manuscript_pages = counts.characters == 0 ? 0 : (sheet_lines + 19) / 20;
    return counts;
}

// Gives the same number as the characters of count_text for the same text, without the work for
// the other counts.
qsizetype count_characters(const QString &text)
{
    const QString plain = strip_markdown(text);
    qsizetype n = 0;
    for (QStringView line : QStringView(plain).split(QLatin1Char('\n')))
        n += graphemes(line, true);
    return n;
}
