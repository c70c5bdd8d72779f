// Commands whose subsystems are still being built. Each group disappears as its subsystem lands.
#include "app/console.h"
#include "app/penwick.h"

namespace {
void not_ready(const char *what)
{
    console::log(QStringLiteral("menu"), QStringLiteral("%1 is not available yet").arg(QLatin1String(what)));
}
} // namespace

// ---- documents, frequently used ----
void Penwick::new_file() { not_ready("new_file"); }
void Penwick::open_file() { not_ready("open_file"); }
void Penwick::save_file() { not_ready("save_file"); }
void Penwick::save_as_file() { not_ready("save_as_file"); }
bool Penwick::_load_file(const QString &) { not_ready("_load_file"); return false; }
void Penwick::open_file_from_path(const QString &) { not_ready("open_file_from_path"); }
bool Penwick::_is_valid_file(const QString &) { return false; }
QString Penwick::get_save_as_default_path() { return {}; }
QString Penwick::get_timestamp_filename(const QString &) const { return {}; }
void Penwick::remember_file_info(const QString &) { not_ready("remember_file_info"); }
bool Penwick::check_save_before_action() { return true; }
void Penwick::update_frequently_used_menu() {}
void Penwick::add_current_file_to_frequently_used() { not_ready("add_current_file_to_frequently_used"); }
void Penwick::remove_current_file_from_frequently_used() { not_ready("remove_current_file_from_frequently_used"); }
// ---- end documents ----


// ---- export ----
void Penwick::export_preview_html() { not_ready("export_preview_html"); }
void Penwick::preview_in_browser() { not_ready("preview_in_browser"); }
void Penwick::export_pdf() { not_ready("export_pdf"); }
void Penwick::show_pdf_settings() { not_ready("show_pdf_settings"); }
// ---- end export ----
