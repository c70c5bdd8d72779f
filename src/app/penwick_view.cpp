/*
 * Changes how the window is shown: the split between editor and preview, the zoom, and whether it
 * floats above others. The view methods share one helper, which turns a mode into splitter sizes
 * and a status text. Zooming moves the preview and the window's own step count together, and the
 * messages are made from that count. View and zoom calls made before the needed widgets exist end
 * in a console line and change nothing.
 */
#include "app/penwick.h"

#include "core/console.h"
#include "app/view_modes.h"
#include "preview/preview_browser.h"

#include <QSplitter>
#include <QStatusBar>

namespace {

const QString kNotBuilt = QStringLiteral("the window is not built yet");
const QString kPreviewNotBuilt = QStringLiteral("the preview is not built yet");

void apply_view_mode(Penwick &w, ViewMode mode, const QString &failure)
{
    if (!w.splitter || !w.status_bar) {
        console::line(QStringLiteral("%1: %2").arg(failure, kNotBuilt));
        return;
    }
    // The window's width, not the splitter's: the splitter scales the pair to its own width.
    w.splitter->setSizes(splitter_sizes_for(mode, w.width()));
    w.status_bar->showMessage(view_mode_message(mode));
}

// The status bar may itself be the missing widget, so it is tested here, while the console gets
// the message either way.
void report_zoom_failure(Penwick &w, const QString &failure, const QString &reason)
{
    const QString message = QStringLiteral("%1: %2").arg(failure, reason);
    if (w.status_bar)
        w.status_bar->showMessage(message);
    console::line(message);
}

} // namespace

void Penwick::set_half_view()
{
    apply_view_mode(*this, ViewMode::Half, QStringLiteral("Error setting half view"));
}

void Penwick::set_max_edit_view()
{
    apply_view_mode(*this, ViewMode::MaxEdit, QStringLiteral("Error setting max edit view"));
}

void Penwick::set_max_preview_view()
{
    apply_view_mode(*this, ViewMode::MaxPreview, QStringLiteral("Error setting max preview view"));
}

void Penwick::zoom_in()
{
    if (!preview || !status_bar) {
        report_zoom_failure(*this, QStringLiteral("Error zooming in"), kPreviewNotBuilt);
        return;
    }
    // The preview moves by one step and the count follows at once; if they drifted apart, the
    // percentage and the lower limit would be wrong. From 2 steps this gives 3, shown as 150%.
    preview->zoom(1);
    ++zoom_steps_applied;
    status_bar->showMessage(zoom_message(zoom_steps_applied));
}

void Penwick::zoom_out()
{
    if (!preview || !status_bar) {
        report_zoom_failure(*this, QStringLiteral("Error zooming out"), kPreviewNotBuilt);
        return;
    }
    // Tested before the preview is touched: 2 steps go down to 1 (50%), and at 1 the preview and
    // the count stay as they are.
    if (zoom_steps_applied <= kMinimumZoomSteps) {
        status_bar->showMessage(zoom_minimum_message());
        return;
    }
    preview->zoom(-1);
    --zoom_steps_applied;
    status_bar->showMessage(zoom_message(zoom_steps_applied));
}

void Penwick::toggle_floating(bool checked)
{
    always_on_top = checked;
    setWindowFlag(Qt::WindowStaysOnTopHint, checked);
    // Changing a top-level window's flags hides it.
    show();
    if (status_bar)
        status_bar->showMessage(checked ? QStringLiteral("フローティングを有効化")
                                        : QStringLiteral("フローティングを無効化"),
                                1500);
}
