#pragma once
#include <QList>
#include <QString>
#include <optional>

// The editing pane's key rules (indentation, list continuation, indentation Backspace) as plain
// text transforms, so the widget only applies them. Positions are offsets into the editor's plain
// text, whose lines are separated by "\n" exactly as the document's blocks are.

// Replace `remove` characters at `position` by `insert`.
struct TextChange
{
    int position = 0;
    int remove = 0;
    QString insert;
    bool operator==(const TextChange &) const = default;
};

// What a key does: the changes, applied in the order given (each against the text left by the
// ones before it), then the selection to set. anchor == position means a plain caret.
struct TextEditPlan
{
    QList<TextChange> changes;
    int anchor = 0;
    int position = 0;
    bool operator==(const TextEditPlan &) const = default;
};

// A line whose stripped text begins with "-", "*", "+" or ">", or with a digit directly followed
// by "." ("1. a", "7.", "1.5"; not "10. a"). Quote lines count too.
bool is_list_item_line(const QString &line);

// Leading U+0020 characters; a tab ends the count.
int leading_space_count(const QString &line);

// Tab: with a selection, four spaces before every selected list-item line; otherwise four spaces
// at the start of a list-item line, or spaces up to the next column that is a multiple of four.
TextEditPlan plan_tab(const QString &text, int anchor, int position);

// Shift+Tab: removes four leading spaces from every selected line (or the caret's line) that
// begins with them.
TextEditPlan plan_shift_tab(const QString &text, int anchor, int position);

// Return: a line feed, then the caret line's leading spaces and "1. " or "- " when its body
// begins with one of them; the leading spaces alone when there are four or more.
TextEditPlan plan_return(const QString &text, int anchor, int position);

// Backspace without a selection after four or more spaces: removes four when the run of spaces
// before the caret is a multiple of four long, otherwise one. Empty: the ordinary Backspace.
std::optional<TextEditPlan> plan_backspace(const QString &text, int anchor, int position);

// The text that a change from `before` to the shorter `after` removed: what lies between their
// longest common prefix and their longest common suffix (the two never overlap).
QString removed_text(const QString &before, const QString &after);
