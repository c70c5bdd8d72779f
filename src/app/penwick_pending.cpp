// Commands whose subsystems are still being built. Each group disappears as its subsystem lands.
#include "app/console.h"
#include "app/penwick.h"

namespace {
void not_ready(const char *what)
{
    console::log(QStringLiteral("menu"), QStringLiteral("%1 is not available yet").arg(QLatin1String(what)));
}
} // namespace


// ---- export ----
void Penwick::export_preview_html() { not_ready("export_preview_html"); }
void Penwick::preview_in_browser() { not_ready("preview_in_browser"); }
void Penwick::export_pdf() { not_ready("export_pdf"); }
void Penwick::show_pdf_settings() { not_ready("show_pdf_settings"); }
// ---- end export ----
