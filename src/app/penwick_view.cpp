#include "app/penwick.h"

#include "app/console.h"
#include "app/view_modes.h"
#include "preview/preview_browser.h"

#include <QSplitter>
#include <QStatusBar>
#include <stdexcept>

namespace {

QString what_of(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

void apply_view_mode(Penwick &w, ViewMode mode, const QString &failure)
{
    try {
        if (!w.splitter || !w.status_bar)
            throw std::runtime_error("the window is not built yet");
        // The window's width, not the splitter's: the splitter scales the pair to its own width.
        w.splitter->setSizes(splitter_sizes_for(mode, w.width()));
        w.status_bar->showMessage(view_mode_message(mode));
    } catch (const std::exception &e) {
        console::line(QStringLiteral("%1: %2").arg(failure, what_of(e)));
    }
}

void report_zoom_failure(Penwick &w, const QString &failure, const std::exception &e)
{
    const QString message = QStringLiteral("%1: %2").arg(failure, what_of(e));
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
    try {
        if (!preview || !status_bar)
            throw std::runtime_error("the preview is not built yet");
        preview->zoomIn(1);
        ++zoom_steps_applied;
        status_bar->showMessage(zoom_message(zoom_steps_applied));
    } catch (const std::exception &e) {
        report_zoom_failure(*this, QStringLiteral("Error zooming in"), e);
    }
}

void Penwick::zoom_out()
{
    try {
        if (!preview || !status_bar)
            throw std::runtime_error("the preview is not built yet");
        if (zoom_steps_applied <= kMinimumZoomSteps) {
            status_bar->showMessage(zoom_minimum_message());
            return;
        }
        preview->zoomOut(1);
        --zoom_steps_applied;
        status_bar->showMessage(zoom_message(zoom_steps_applied));
    } catch (const std::exception &e) {
        report_zoom_failure(*this, QStringLiteral("Error zooming out"), e);
    }
}

void Penwick::toggle_floating(bool checked)
{
    try {
        always_on_top = checked;
        setWindowFlag(Qt::WindowStaysOnTopHint, checked);
        // Changing a top-level window's flags hides it.
        show();
        if (status_bar)
            status_bar->showMessage(checked ? QStringLiteral("フローティングを有効化")
                                            : QStringLiteral("フローティングを無効化"),
                                    1500);
    } catch (const std::exception &e) {
        console::log(QStringLiteral("toggle_floating"), QStringLiteral("ERROR: %1").arg(what_of(e)));
    }
}
