/*
 * Recognises the lines that open or close fenced code, one line at a time and without keeping
 * state. The caller holds on to the CodeFence of the opening line and hands it to
 * closes_code_fence for the lines after it.
 */
#include "core/code_fence.h"

qsizetype leading_spaces(QStringView line)
{
    qsizetype n = 0;
    while (n < line.size() && line[n] == QLatin1Char(' '))
        ++n;
    return n;
}

std::optional<CodeFence> code_fence_of(QStringView line)
{
    const qsizetype indent = leading_spaces(line);
    // The second test catches an empty or all-space line, so line[indent] below stays in range.
    if (indent > 3 || indent >= line.size())
        return std::nullopt;
    const QChar mark = line[indent];
    if (mark != QLatin1Char('`') && mark != QLatin1Char('~'))
        return std::nullopt;
    qsizetype n = indent;
    while (n < line.size() && line[n] == mark)
        ++n;
    if (n - indent < 3)
        return std::nullopt;
    // A backtick fence's info string may not hold a backtick.
    if (mark == QLatin1Char('`') && line.mid(n).contains(QLatin1Char('`')))
        return std::nullopt;
    // "  ````cpp" has indent 2 and n 6, so length 4: three backticks inside it do not close it.
    return CodeFence{mark, n - indent};
}

bool closes_code_fence(const CodeFence &open, QStringView line)
{
    const std::optional<CodeFence> f = code_fence_of(line);
    if (!f || f->mark != open.mark || f->length < open.length)
        return false;
    // Nothing but white space may follow a closing fence.
    const qsizetype indent = leading_spaces(line);
    return line.mid(indent + f->length).trimmed().isEmpty();
}
