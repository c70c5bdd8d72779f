/*
 * Turns Tab, Shift+Tab, Return and Backspace into edit plans computed purely from the text and the
 * selection's two ends, and works out what a deletion took away. No state is kept between calls
 * and the text passed in is never modified; the caller applies the plan. The planners first find
 * the line around the caret with the small line helpers, then test its beginning or the spaces
 * before the caret. Tab and Shift+Tab share one routine for selections and differ only in the
 * lines they accept and the change they make.
 */
#include "editor/editing_rules.h"

#include <algorithm>

namespace {

const QString kIndent = QStringLiteral("    ");

// A position just after a line feed is its own line start: in "ab\ncd", 3 gives 3, while 2 gives
// 0. When no line feed is found, the -1 plus one gives 0.
int line_start(const QString &text, int position)
{
    // lastIndexOf with a negative start would search from the end of the text.
    return position <= 0 ? 0 : int(text.lastIndexOf(QLatin1Char('\n'), position - 1)) + 1;
}

int line_end(const QString &text, int position)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'), position);
    return end < 0 ? int(text.size()) : int(end);
}

QString line_at(const QString &text, int start)
{
    return text.mid(start, line_end(text, start) - start);
}

// Starts of the lines from the one holding `from` to the one holding `to`; a range that ends
// at the very start of a line includes that line.
QList<int> line_starts_between(const QString &text, int from, int to)
{
    QList<int> starts;
    int start = line_start(text, from);
    for (;;) {
        starts.append(start);
        const int end = line_end(text, start);
        // With "ab\ncd" and `to` 3, the first line ends at 2, so the line starting at 3 is added
        // too. The size test ends the loop on the last line, which has no line feed to step over.
        if (end >= to || end >= text.size())
            break;
        start = end + 1;
    }
    return starts;
}

// Applies one four-space change to every selected line that `wants` accepts, last line first,
// and moves the selection's end by the change's length difference for each, keeping the
// selection's direction.
template <typename Accept>
TextEditPlan plan_selected_lines(const QString &text, int anchor, int position, Accept wants,
                                 const TextChange &per_line)
{
    TextEditPlan plan{{}, anchor, position};
    const int start = std::min(anchor, position);
    const int end = std::max(anchor, position);
    const QList<int> starts = line_starts_between(text, start, end);
    // Going from the bottom up keeps the remaining starts valid, since a change never moves the
    // text above it.
    for (auto it = starts.crbegin(); it != starts.crend(); ++it) {
        if (!wants(line_at(text, *it)))
            continue;
        TextChange change = per_line;
        change.position = *it;
        plan.changes.append(change);
    }
    if (plan.changes.isEmpty())
        return plan;
    // Removing indentation can leave the old start past the end of the shortened text.
    const int shift = int(plan.changes.size()) * int(per_line.insert.size() - per_line.remove);
    // Unindenting "    a" with 4 to 5 selected gives a shift of -4 and a new length of 1, so both
    // ends land on 1.
    const int new_length = int(text.size()) + shift;
    const int new_start = std::min(start, new_length);
    const int new_end = std::clamp(end + shift, new_start, new_length);
    if (anchor <= position) {
        plan.anchor = new_start;
        plan.position = new_end;
    } else {
        plan.anchor = new_end;
        plan.position = new_start;
    }
    return plan;
}

bool begins_with_indent(const QString &line)
{
    return line.startsWith(kIndent);
}

} // namespace

bool is_list_item_line(const QString &line)
{
    const QString body = line.trimmed();
    if (body.isEmpty())
        return false;
    const QChar first = body.front();
    if (first == QLatin1Char('-') || first == QLatin1Char('*') || first == QLatin1Char('+') ||
        first == QLatin1Char('>'))
        return true;
    return first.isDigit() && body.size() > 1 && body[1] == QLatin1Char('.');
}

int leading_space_count(const QString &line)
{
    int n = 0;
    while (n < line.size() && line[n] == QLatin1Char(' '))
        ++n;
    return n;
}

TextEditPlan plan_tab(const QString &text, int anchor, int position)
{
    if (anchor != position)
        return plan_selected_lines(text, anchor, position, is_list_item_line, TextChange{0, 0, kIndent});

    const int start = line_start(text, position);
    if (is_list_item_line(line_at(text, start)))
        return TextEditPlan{{TextChange{start, 0, kIndent}}, position + 4, position + 4};

    // The width runs from 1 to 4 and is never 0: column 5 gets three spaces, column 4 a full four.
    // A tab character counts as one column.
    const int width = 4 - (position - start) % 4;
    return TextEditPlan{{TextChange{position, 0, QString(width, QLatin1Char(' '))}}, position + width,
                        position + width};
}

TextEditPlan plan_shift_tab(const QString &text, int anchor, int position)
{
    if (anchor != position)
        return plan_selected_lines(text, anchor, position, begins_with_indent, TextChange{0, 4, {}});

    const int start = line_start(text, position);
    if (!begins_with_indent(line_at(text, start)))
        return TextEditPlan{{}, anchor, position};
    // A caret inside the removed spaces falls back to the line start instead of onto the line
    // above. For a line starting at 10, a caret at 12 goes to 10 and one at 17 to 13.
    const int caret = position - start <= 4 ? start : position - 4;
    return TextEditPlan{{TextChange{start, 4, {}}}, caret, caret};
}

TextEditPlan plan_return(const QString &text, int anchor, int position)
{
    // The line is the one holding `position`, the moving end of a selection, even when the change
    // begins on another line.
    const QString line = line_at(text, line_start(text, position));
    const int spaces = leading_space_count(line);
    const QString body = line.mid(spaces);

    QString insert = QStringLiteral("\n");
    if (body.startsWith(QStringLiteral("1. ")))
        insert += QString(spaces, QLatin1Char(' ')) + QStringLiteral("1. ");
    else if (body.startsWith(QStringLiteral("- ")))
        insert += QString(spaces, QLatin1Char(' ')) + QStringLiteral("- ");
    else if (spaces >= 4)
        insert += QString(spaces, QLatin1Char(' '));

    const int start = std::min(anchor, position);
    const int end = std::max(anchor, position);
    const int caret = start + int(insert.size());
    // Any selected text is replaced by the break. With the caret at the end of "  - ab", at 6,
    // five characters go in and the caret lands on 11.
    return TextEditPlan{{TextChange{start, end - start, insert}}, caret, caret};
}

std::optional<TextEditPlan> plan_backspace(const QString &text, int anchor, int position)
{
    if (anchor != position)
        return std::nullopt;
    const int start = line_start(text, position);
    int spaces = 0;
    // The bound on `start` keeps the count within this line and the index from going below zero.
    while (position - spaces > start && text[position - spaces - 1] == QLatin1Char(' '))
        ++spaces;
    if (spaces < 4)
        return std::nullopt;
    // Six spaces lose one at a time until four are left, then those four go together.
    const int width = spaces % 4 == 0 ? 4 : 1;
    return TextEditPlan{{TextChange{position - width, width, {}}}, position - width, position - width};
}

QString removed_text(const QString &before, const QString &after)
{
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    // Capping the suffix keeps repeated characters from being counted twice: "aaa" to "aa" has a
    // prefix of 2, leaving no suffix, and yields "a".
    const qsizetype max_suffix = shorter - prefix;
    qsizetype suffix = 0;
    while (suffix < max_suffix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    // Scattered removals come back as one span, kept text included: "abXcdYe" to "abcde" yields
    // "XcdY".
    return before.mid(prefix, before.size() - suffix - prefix);
}
