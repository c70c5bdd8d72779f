// Commands whose subsystems are still being built. Each group disappears as its subsystem lands.
#include "app/help_menu.h"
#include "app/console.h"
#include "app/penwick.h"

namespace {
// Common body of the commands below: it writes one console line and shows nothing in the window.
// The text must be Latin-1, which the plain function names passed here are.
void not_ready(const char *what)
{
    // For "new_file" the line reads "new_file is not available yet".
    console::log(QStringLiteral("menu"), QStringLiteral("%1 is not available yet").arg(QLatin1String(what)));
}
} // namespace

// ---- settings and credentials ----
void Penwick::load_settings_data() {}
// True means that nothing failed, not that anything was written; a caller that stops on a failed
// save carries on. save_secret_data() answers likewise.
bool Penwick::save_settings_data() { return true; }
void Penwick::load_secret_data() {}
bool Penwick::save_secret_data() { return true; }
void Penwick::show_settings_dialog() { not_ready("show_settings_dialog"); }
// ---- end settings ----

// ---- documents, frequently used ----
void Penwick::new_file() { not_ready("new_file"); }
void Penwick::open_file() { not_ready("open_file"); }
void Penwick::save_file() { not_ready("save_file"); }
void Penwick::save_as_file() { not_ready("save_as_file"); }
// Reports failure, so no caller takes the document as loaded.
bool Penwick::_load_file(const QString &) { not_ready("_load_file"); return false; }
void Penwick::open_file_from_path(const QString &) { not_ready("open_file_from_path"); }
// Rejects every path, without a log line.
bool Penwick::_is_valid_file(const QString &) { return false; }
QString Penwick::get_save_as_default_path() { return {}; }
QString Penwick::get_timestamp_filename(const QString &) const { return {}; }
void Penwick::remember_file_info(const QString &) { not_ready("remember_file_info"); }
// Returns true without asking the user or saving anything.
bool Penwick::check_save_before_action() { return true; }
// Silent because create_menu_bar() calls it; a message would appear without any click.
void Penwick::update_frequently_used_menu() {}
void Penwick::add_current_file_to_frequently_used() { not_ready("add_current_file_to_frequently_used"); }
void Penwick::remove_current_file_from_frequently_used() { not_ready("remove_current_file_from_frequently_used"); }
// ---- end documents ----

// ---- editor widget, images ----
void Penwick::insert_image() { not_ready("insert_image"); }
// ---- end editor widget ----

// ---- formatting commands, snippets ----
void Penwick::insert_title() { not_ready("insert_title"); }
void Penwick::insert_bold() { not_ready("insert_bold"); }
void Penwick::insert_italic() { not_ready("insert_italic"); }
void Penwick::insert_table() { not_ready("insert_table"); }
void Penwick::insert_code_block() { not_ready("insert_code_block"); }
void Penwick::insert_horizontal_rule() { not_ready("insert_horizontal_rule"); }
void Penwick::insert_line_break() { not_ready("insert_line_break"); }
// The colour is ignored, so all three colour entries log the same line.
void Penwick::insert_color(const QString &) { not_ready("insert_color"); }
void Penwick::insert_link() { not_ready("insert_link"); }
void Penwick::insert_quote() { not_ready("insert_quote"); }
void Penwick::insert_file() { not_ready("insert_file"); }
void Penwick::load_custom_settings()
{
    // Uses the key as the name and leaves the second field empty, so create_menu_bar() finds a
    // label for each key: F3 gives an entry called F3. Values already stored under these keys are
    // overwritten.
    for (const QString &key : custom_snippet_keys())
        custom_settings[key] = CustomSnippet{key, QString()};
}
void Penwick::show_custom_settings_dialog() { not_ready("show_custom_settings_dialog"); }
void Penwick::insert_custom_text(const QString &) { not_ready("insert_custom_text"); }
// ---- end editor ----

// ---- view, scroll coupling, help ----
void Penwick::on_editor_scroll() {}
// Scrolling fires often, so these handlers stay empty instead of logging.
void Penwick::on_preview_scroll(int) {}
void Penwick::scroll_preview_to_percentage(double) {}
void Penwick::scroll_editor_to_percentage(double) {}
void Penwick::set_half_view() { not_ready("set_half_view"); }
void Penwick::set_max_edit_view() { not_ready("set_max_edit_view"); }
void Penwick::set_max_preview_view() { not_ready("set_max_preview_view"); }
void Penwick::zoom_in() { not_ready("zoom_in"); }
void Penwick::zoom_out() { not_ready("zoom_out"); }
// Runs at each change of the tick, but does not touch always_on_top.
void Penwick::toggle_floating(bool) { not_ready("toggle_floating"); }
// A free function, as is show_license(); the callback it receives is never called.
void show_about(QWidget *, std::function<QString()>) { not_ready("show_about"); }
void show_license(QWidget *) { not_ready("show_license"); }
// ---- end view ----
