#include "preview/preview_part.h"
#include "core/code_fence.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStringView>
#include <algorithm>
#include <optional>
#include <vector>

namespace {

bool blank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; });
}

// HTML blocks that a blank line does not end: they run to their closing text.
QString html_block_end(QStringView line)
{
    const QStringView start = line.mid(leading_spaces(line));
    if (leading_spaces(line) > 3)
        return {};
    for (const char *tag : {"script", "pre", "style", "textarea"}) {
        const QString open = QLatin1Char('<') + QLatin1String(tag);
        if (start.startsWith(open, Qt::CaseInsensitive)) {
            const QStringView rest = start.mid(open.size());
            if (rest.isEmpty() || rest[0] == u' ' || rest[0] == u'>' || rest[0] == u'\t')
                return QStringLiteral("</") + QLatin1String(tag) + QLatin1Char('>');
        }
    }
    if (start.startsWith(u"<!--"))
        return QStringLiteral("-->");
    if (start.startsWith(u"<?"))
        return QStringLiteral("?>");
    if (start.startsWith(u"<![CDATA["))
        return QStringLiteral("]]>");
    return {};
}

// Never splits a surrogate pair.
qsizetype at_character(const QString &text, qsizetype at)
{
    at = std::clamp<qsizetype>(at, 0, text.size());
    if (at > 0 && at < text.size() && text[at].isLowSurrogate())
        --at;
    return at;
}

int line_of(const std::vector<qsizetype> &line_starts, qsizetype at)
{
    return int(std::upper_bound(line_starts.begin(), line_starts.end(), at) - line_starts.begin());
}

} // namespace

TextPart preview_part(const QString &markdown, qsizetype from, qsizetype characters)
{
    const qsizetype total = markdown.size();
    characters = std::max<qsizetype>(characters, 1);
    // A view at the very end (after a final line break) still gets the text before it.
    from = std::clamp<qsizetype>(from, 0, std::max<qsizetype>(total - 1, 0));
    const qsizetype longest = 4 * characters;

    // One pass over the lines up to where the part surely ends: where blocks may start, and
    // where lines start (the fallback cuts and the line numbers).
    std::vector<qsizetype> block_starts{0};
    std::vector<qsizetype> line_starts{0};
    std::optional<CodeFence> fence;
    QString html_end;
    bool previous_blank = false;
    for (qsizetype start = 0; start < total;) {
        qsizetype newline = markdown.indexOf(QLatin1Char('\n'), start);
        const qsizetype stop = newline < 0 ? total : newline;
        const QStringView line = QStringView(markdown).mid(start, stop - start);
        if (start > 0) {
            line_starts.push_back(start);
            if (previous_blank && !fence && html_end.isEmpty() && !line.isEmpty() && line[0] != u' '
                && line[0] != u'\t' && !blank(line))
                block_starts.push_back(start);
        }
        if (fence) {
            if (closes_code_fence(*fence, line))
                fence.reset();
        } else if (!html_end.isEmpty()) {
            if (line.contains(html_end, Qt::CaseInsensitive))
                html_end.clear();
        } else if ((fence = code_fence_of(line))) {
        } else {
            html_end = html_block_end(line);
            if (!html_end.isEmpty() && line.mid(leading_spaces(line) + 1).contains(html_end, Qt::CaseInsensitive))
                html_end.clear();
        }
        previous_blank = blank(line);
        // The part ends within the longest part after its beginning, which is at or before `from`.
        if (start > from + longest)
            break;
        start = stop + 1;
    }

    TextPart part;
    part.total = total;
    // The beginning: the last block start at or before `from`, else the last line start, never
    // further back than the longest part; else a cut at `from`.
    const auto before = [&](const std::vector<qsizetype> &starts) -> std::optional<qsizetype> {
        auto it = std::upper_bound(starts.begin(), starts.end(), from);
        if (it == starts.begin())
            return std::nullopt;
        --it;
        if (from - *it > longest)
            return std::nullopt;
        return *it;
    };
    // A hard cut near the end still takes a whole part's worth before it.
    const qsizetype hard_cut = std::min(from, std::max<qsizetype>(total - characters, 0));
    part.begin = before(block_starts).value_or(before(line_starts).value_or(at_character(markdown, hard_cut)));
    // The end: the first block start at least `characters` on, else the first line start, else a
    // cut at the longest part.
    const qsizetype wanted = part.begin + characters;
    const auto after = [&](const std::vector<qsizetype> &starts) -> std::optional<qsizetype> {
        if (wanted >= total)
            return total;
        auto it = std::lower_bound(starts.begin(), starts.end(), wanted);
        if (it == starts.end() || *it - part.begin > longest)
            return part.begin + longest >= total ? std::optional<qsizetype>(total) : std::nullopt;
        return *it;
    };
    part.end = after(block_starts).value_or(after(line_starts).value_or(at_character(markdown, part.begin + longest)));
    part.first_line = line_of(line_starts, part.begin);
    part.last_line = line_of(line_starts, std::max(part.begin, part.end - 1));
    return part;
}

QString preview_part_header(const TextPart &part)
{
    const QLocale c(QLocale::Japanese, QLocale::Japan);
    return QStringLiteral("<p style=\"color:#888888;\">文書が長いため、エディタで表示している付近だけをプレビューしています"
                          "（%1〜%2 行目）。</p>\n")
        .arg(c.toString(part.first_line), c.toString(part.last_line));
}

QString preview_part_footer(const TextPart &part)
{
    if (part.end >= part.total)
        return {};
    return QStringLiteral("<p style=\"color:#888888;\">この先は、エディタをスクロールするとプレビューされます。</p>\n");
}

bool part_holds_view(const TextPart &part, qsizetype top)
{
    const qsizetype margin = (part.end - part.begin) / 5;
    const qsizetype low = part.begin == 0 ? 0 : part.begin + margin;
    const qsizetype high = part.end >= part.total ? part.total : part.end - margin;
    return top >= low && top <= high;
}

namespace {

// A definition's label as the converter compares them: without regard to case.
QString label_key(QStringView label)
{
    return label.toString().toCaseFolded();
}

const QRegularExpression &definition_start()
{
    static const QRegularExpression re(QStringLiteral(R"((?m)^ {0,3}\[\^([^\]\s]+)\]:)"));
    return re;
}

// Whether a line that is not indented starts a block of its own, and so ends a definition's
// paragraph rather than continuing it.
bool starts_a_block(QStringView line)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(#{1,6}(\s|$)|>|[-*+](\s|$)|\d{1,9}[.)](\s|$)|```|~~~|<|\[\^[^\]\s]+\]:|(\*\s*){3,}$|(_\s*){3,}$))"));
    return re.match(line).hasMatch();
}

// The definition that starts at `start`: its first line, what continues its paragraph, and the
// blank-separated paragraphs indented under it.
QStringView definition_at(const QString &markdown, qsizetype start)
{
    const auto line_end = [&](qsizetype from) {
        const qsizetype nl = markdown.indexOf(u'\n', from);
        return nl < 0 ? markdown.size() : nl + 1;
    };
    qsizetype end = line_end(start);
    bool after_blank = false;
    while (end < markdown.size()) {
        const qsizetype next_end = line_end(end);
        const QStringView line = QStringView(markdown).mid(end, next_end - end).chopped(
            next_end > end && markdown[next_end - 1] == u'\n' ? 1 : 0);
        if (blank(line)) {
            after_blank = true;
        } else {
            const bool indented = line.startsWith(u'\t') || leading_spaces(line) >= (after_blank ? 4 : 1);
            if (!indented && (after_blank || starts_a_block(line)))
                break;
            after_blank = false;
        }
        end = next_end;
    }
    // Blank lines after the last paragraph are not the definition's.
    while (end > start && (markdown[end - 1] == u'\n' || markdown[end - 1] == u' ' || markdown[end - 1] == u'\t'
                           || markdown[end - 1] == u'\r'))
        --end;
    return QStringView(markdown).mid(start, end - start);
}

} // namespace

QString footnotes_from_outside(const QString &markdown, const TextPart &part)
{
    const QStringView text = QStringView(markdown).mid(part.begin, part.end - part.begin);
    QSet<QString> defined;
    for (auto it = definition_start().globalMatch(text); it.hasNext();)
        defined.insert(label_key(it.next().capturedView(1)));
    static const QRegularExpression reference(QStringLiteral(R"(\[\^([^\]\s]+)\](?!:))"));
    QSet<QString> missing;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QString key = label_key(it.next().capturedView(1));
        if (!defined.contains(key))
            missing.insert(key);
    }
    if (missing.isEmpty())
        return {};
    QString appended;
    for (auto it = definition_start().globalMatch(markdown); it.hasNext() && !missing.isEmpty();) {
        const QRegularExpressionMatch match = it.next();
        // The first definition of a label is the one that counts, as in the converter.
        if (!missing.remove(label_key(match.capturedView(1))))
            continue;
        appended += QStringLiteral("\n\n");
        appended += definition_at(markdown, match.capturedStart());
    }
    return appended.isEmpty() ? QString() : appended + QLatin1Char('\n');
}
