/*
 * Turns a selection into Markdown or HTML text using plain string functions that touch no widget
 * or document. Link text passes down a chain: link_text asks parse_link_format, which relies on
 * is_link_format, which in turn relies on is_valid_url. Quoting builds on split_selected_lines,
 * and cycle_heading uses strip_leading_space to separate the indent from the marker.
 */
#include "editor/formatting.h"

#include <QDir>
#include <QRegularExpression>

namespace {

const QString kLinkPlaceholderUrl = QStringLiteral("url");

// White space alone comes back as an empty string, and cycle_heading reads the width of the indent
// from the difference in length.
QString strip_leading_space(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i);
}

} // namespace

QString bold_text(const QString &selected)
{
    if (selected.isEmpty())
        return QStringLiteral("**bold text**");
    const QString stars = QStringLiteral("**");
    // The size check keeps the two pairs of stars from overlapping: "***" starts and ends with
    // "**" but has no separate pairs, so it is wrapped instead of unwrapped.
    if (selected.size() >= 4 && selected.startsWith(stars) && selected.endsWith(stars))
        return selected.mid(2, selected.size() - 4);
    return stars + selected + stars;
}

QString italic_text(const QString &selected)
{
    if (selected.isEmpty())
        return QStringLiteral("*italic text*");
    return QLatin1Char('*') + selected + QLatin1Char('*');
}

bool is_valid_url(const QString &url)
{
    const QString u = url.trimmed();
    static const QStringList prefixes = {QStringLiteral("http://"), QStringLiteral("https://"), QStringLiteral("www."),
                                         QStringLiteral("ftp://"), QStringLiteral("mailto:")};
    for (const QString &prefix : prefixes) {
        if (u.startsWith(prefix))
            return true;
    }
    // With no known prefix an inner dot decides: "example.com" passes, ".com" and "end." do not.
    return u.contains(QLatin1Char('.')) && !u.startsWith(QLatin1Char('.')) && !u.endsWith(QLatin1Char('.'));
}

bool is_link_format(const QString &text)
{
    if (text.count(QLatin1Char(',')) != 1)
        return false;
    return is_valid_url(text.section(QLatin1Char(','), 1));
}

std::optional<LinkParts> parse_link_format(const QString &text)
{
    if (!is_link_format(text))
        return std::nullopt;
    LinkParts parts{text.section(QLatin1Char(','), 0, 0).trimmed(), text.section(QLatin1Char(','), 1).trimmed()};
    if (parts.url.startsWith(QStringLiteral("www.")))
        parts.url.prepend(QStringLiteral("https://"));
    return parts;
}

QString link_text(const QString &selected)
{
    if (selected.isEmpty())
        return QStringLiteral("[link text](%1)").arg(kLinkPlaceholderUrl);
    if (const std::optional<LinkParts> parts = parse_link_format(selected))
        return QStringLiteral("[%1](%2)").arg(parts->display, parts->url);
    return QStringLiteral("[%1](%2)").arg(selected, kLinkPlaceholderUrl);
}

QStringList split_selected_lines(const QString &text)
{
    // CR LF has to come before the single characters, or each pair would split twice and add an
    // empty line.
    static const QRegularExpression line_break(QStringLiteral("\\r\\n|[\\n\\r\\x{2028}\\x{2029}]"));
    return text.split(line_break);
}

QString quote_text(const QString &selected)
{
    if (selected.isEmpty())
        return QStringLiteral("> Quote text");
    QStringList quoted;
    // The split drops the original separators, so "a", an empty line and "b" come out as ">
    // a\n>\n> b". A selection ending in a line break gains a final ">".
    for (const QString &line : split_selected_lines(selected))
        quoted << (line.trimmed().isEmpty() ? QStringLiteral(">") : QStringLiteral("> ") + line);
    return quoted.join(QLatin1Char('\n'));
}

QString file_link_text(const QString &selected, const std::optional<QString> &path)
{
    if (selected.isEmpty())
        return QStringLiteral("[ファイル名](file://ファイルパス)");
    if (!path)
        return QStringLiteral("[%1](file://ファイルパス)").arg(selected);
    return QStringLiteral("[%1](file://%2)").arg(selected, QDir::fromNativeSeparators(*path));
}

QString table_template()
{
    return QStringLiteral("| Header 1 | Header 2 |\n"
                          "|-----------|----------|\n"
                          "| Cell 1    | Cell 2   |\n"
                          "| Cell 3    | Cell 4   |");
}

QString code_block_text(const QString &selected)
{
    const QString fence = QStringLiteral("```");
    const QString body = selected.isEmpty() ? QStringLiteral("code here") : selected;
    return fence + QLatin1Char('\n') + body + QLatin1Char('\n') + fence;
}

QString color_text(const QString &color, const QString &selected)
{
    const QString body = selected.isEmpty() ? QStringLiteral("テキスト") : selected;
    return QStringLiteral("<span style=\"color:%1;\">%2</span>").arg(color, body);
}

QString horizontal_rule_text()
{
    return QStringLiteral("---");
}

QString line_break_text()
{
    return QStringLiteral("<br>\n");
}

std::optional<HeadingCycle> cycle_heading(const QString &line)
{
    const QString trimmed = strip_leading_space(line);
    if (!trimmed.startsWith(QLatin1Char('#')))
        return std::nullopt;
    const QString indent = line.left(line.size() - trimmed.size());
    for (int level = 6; level >= 1; --level) {
        // The trailing space makes at most one level match, as "## x" does not start with "# ".
        // For "  ###### T" the level is 6, so the result is "  # T" with "H1".
        const QString marker = QString(level, QLatin1Char('#')) + QLatin1Char(' ');
        if (!trimmed.startsWith(marker))
            continue;
        const int next = level == 6 ? 1 : level + 1;
        return HeadingCycle{indent + QString(next, QLatin1Char('#')) + QLatin1Char(' ') + trimmed.mid(marker.size()),
                            QStringLiteral("H%1").arg(next)};
    }
    // '#tag', a lone '#' or seven hashes: deepen the first "# " wherever it is.
    QString cycled = line;
    // Seven hashes and a space become eight, while "#tag" holds no "# " and comes back unchanged,
    // still reported as H2.
    const qsizetype at = cycled.indexOf(QStringLiteral("# "));
    if (at >= 0)
        cycled.replace(at, 2, QStringLiteral("## "));
    return HeadingCycle{cycled, QStringLiteral("H2")};
}
