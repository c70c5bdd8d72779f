/*
 * Turns the window's formatting commands into edits of the editor's text. The insert commands run
 * their bodies through run_command, which keeps a thrown std::exception from leaving them. Apart
 * from the heading command they share one path: read the selection, let a helper build the new
 * text, and hand that to replace_selection_with, which edits, moves the caret and schedules the
 * preview. The heading command takes that path too for a selection or a plain line, but rewrites
 * an existing heading with its own cursor and must then schedule the preview itself.
 */
#include "app/penwick.h"

#include "core/console.h"
#include "core/describe.h"
#include "app/user_prompts.h"
#include "editor/csv_table.h"
#include "editor/drag_drop_text_edit.h"
#include "editor/formatting.h"

#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <exception>

namespace {

// A failing command leaves the text as far as it got and only tells the console.
template <typename Body>
void run_command(const char *name, Body body)
{
    try {
        body();
    } catch (const std::exception &e) {
        console::log(QLatin1String(name), describe(e));
    }
}

} // namespace

// Qt separates the paragraphs of a multi-line selection with U+2029, not "\n", so a helper that
// splits the text into lines has to expect that character.
QString Penwick::get_selected_text()
{
    const QTextCursor cursor = editor->textCursor();
    return cursor.hasSelection() ? cursor.selectedText() : QString();
}

// Blocks count from 0 and the number returned from 1, so a caret in the first paragraph gives "1".
// The text is the whole paragraph, however many screen lines it wraps over.
std::pair<QString, QString> Penwick::get_current_line_info()
{
    const QTextCursor cursor = editor->textCursor();
    return {QString::number(cursor.blockNumber() + 1), cursor.block().text()};
}

// A cancelled dialog (empty path) and a thrown exception both come back as nullopt; only the
// exception leaves a trace, in the console.
std::optional<QString> Penwick::get_file_path_dialog(const QString &title)
{
    try {
        const QString path = prompts().open_file_name(this, title, last_file_path, QStringLiteral("All files (*.*)"));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    } catch (const std::exception &e) {
        console::log(QStringLiteral("get_file_path_dialog"), describe(e));
        return std::nullopt;
    }
}

// Works with or without a selection: insertText overwrites the selected text, or inserts at the
// caret when there is none.
void Penwick::replace_selection_with(const QString &text)
{
    QTextCursor cursor = editor->textCursor();
    // One edit block: one undo step, and the editor sees a single change rather than a removal
    // followed by an insertion.
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    // textCursor() returned a copy, so the caret after the new text shows in the editor only once
    // the cursor is handed back.
    editor->setTextCursor(cursor);
    schedule_preview_update(50);
}

void Penwick::insert_title()
{
    run_command("insert_title", [this] {
        const QString selected = get_selected_text();
        if (!selected.isEmpty()) {
            replace_selection_with(QStringLiteral("# ") + selected);
            return;
        }
        const QString line = get_current_line_info().second;
        QTextCursor cursor = editor->textCursor();
        const std::optional<HeadingCycle> cycled = cycle_heading(line);
        if (!cycled) {
            // The logical line, not the screen line: a wrapped paragraph gets its marker in front.
            cursor.movePosition(QTextCursor::StartOfBlock);
            editor->setTextCursor(cursor);
            replace_selection_with(QStringLiteral("# "));
            return;
        }
        // Taken before the edit, because replacing the line leaves this cursor at the end of the
        // block.
        const int old_position = cursor.position();
        // An unchanged line is left alone, so no undo step is made for it.
        if (cycled->line != line) {
            cursor.beginEditBlock();
            cursor.movePosition(QTextCursor::StartOfBlock);
            // EndOfBlock stops before the paragraph separator, so the line is replaced without
            // joining it to the next one.
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            cursor.insertText(cycled->line);
            cursor.endEditBlock();
        }
        // characterCount() includes the final paragraph separator: an empty document counts 1, and
        // its only caret position is 0.
        const int document_end = editor->document()->characterCount() - 1;
        // Shifts the caret by the change in length so it stays beside the same character: when a
        // line grows from 3 to 4 characters, a caret at 10 goes to 11. A result of -1 would be
        // clamped to 0, as setPosition does not accept positions outside the document.
        const int moved = old_position + int(cycled->line.size() - line.size());
        cursor.setPosition(std::clamp(moved, 0, document_end));
        editor->setTextCursor(cursor);
        // After the caret move, whose position text would otherwise replace it.
        status_bar->showMessage(QStringLiteral("Title level changed to %1").arg(cycled->level));
        schedule_preview_update(50);
    });
}

void Penwick::insert_bold()
{
    run_command("insert_bold", [this] { replace_selection_with(bold_text(get_selected_text())); });
}

void Penwick::insert_italic()
{
    run_command("insert_italic", [this] { replace_selection_with(italic_text(get_selected_text())); });
}

void Penwick::insert_link()
{
    run_command("insert_link", [this] { replace_selection_with(link_text(get_selected_text())); });
}

void Penwick::insert_quote()
{
    run_command("insert_quote", [this] { replace_selection_with(quote_text(get_selected_text())); });
}

// The file dialog opens only when there is a selection. Without one, or after a cancel,
// file_link_text gets an empty path and its result is still inserted.
void Penwick::insert_file()
{
    run_command("insert_file", [this] {
        const QString selected = get_selected_text();
        std::optional<QString> path;
        if (!selected.isEmpty())
            path = get_file_path_dialog(QStringLiteral("ファイルを選択してください"));
        replace_selection_with(file_link_text(selected, path));
    });
}

// Only a selection that is_csv_text accepts is converted; any other selection is overwritten by
// the template.
void Penwick::insert_table()
{
    run_command("insert_table", [this] {
        const QString selected = get_selected_text();
        replace_selection_with(!selected.isEmpty() && is_csv_text(selected) ? csv_to_markdown_table(selected)
                                                                             : table_template());
    });
}

void Penwick::insert_code_block()
{
    run_command("insert_code_block", [this] { replace_selection_with(code_block_text(get_selected_text())); });
}

void Penwick::insert_color(const QString &color)
{
    run_command("insert_color", [this, color] { replace_selection_with(color_text(color, get_selected_text())); });
}

// Takes no account of the selection's text: selected text is replaced by the rule, not wrapped in
// it.
void Penwick::insert_horizontal_rule()
{
    run_command("insert_horizontal_rule", [this] { replace_selection_with(horizontal_rule_text()); });
}

void Penwick::insert_line_break()
{
    run_command("insert_line_break", [this] { replace_selection_with(line_break_text()); });
}
