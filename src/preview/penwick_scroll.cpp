#include "app/penwick.h"

#include "app/console.h"
#include "editor/drag_drop_text_edit.h"
#include "preview/preview_browser.h"
#include "preview/scroll_sync.h"

#include <QScrollBar>
#include <stdexcept>

namespace {

const QString kTag = QStringLiteral("SCROLL_SYNC");

QScrollBar *vertical_bar(QAbstractScrollArea *pane, const char *which)
{
    if (!pane || !pane->verticalScrollBar())
        throw std::runtime_error(std::string(which) + " has no vertical scroll bar");
    return pane->verticalScrollBar();
}

ScrollPosition position_of(const QScrollBar *bar)
{
    return ScrollPosition{bar->minimum(), bar->maximum(), bar->value()};
}

void move_to_fraction(QScrollBar *bar, double percentage)
{
    if (const std::optional<int> value = scroll_value_for_fraction(bar->minimum(), bar->maximum(), percentage))
        bar->setValue(*value);
}

// Moves the other pane to the moved bar's fraction once it has left the dead band around the
// last coupled fraction, and remembers that fraction for both directions.
template <typename MoveOther>
void couple_from(const QScrollBar *moved, double &last_coupled, MoveOther move_other)
{
    const std::optional<double> fraction = fraction_to_follow(position_of(moved), last_coupled);
    if (!fraction)
        return;
    last_coupled = *fraction;
    move_other(*fraction);
}

void report(const QString &what, const std::exception &e)
{
    console::log(kTag, QStringLiteral("%1: %2").arg(what, QString::fromUtf8(e.what())));
}

} // namespace

void Penwick::on_editor_scroll()
{
    // While the preview is being rebuilt its range is about to change; following it now would
    // land the preview at a position computed from the old page.
    if (!scroll_sync_enabled || is_updating_preview)
        return;
    try {
        update_status_position();
        couple_from(vertical_bar(editor, "editor"), last_scroll_position,
                    [this](double fraction) { scroll_preview_to_percentage(fraction); });
    } catch (const std::exception &e) {
        report(QStringLiteral("Error in editor scroll"), e);
    }
}

void Penwick::on_preview_scroll(int)
{
    if (!scroll_sync_enabled)
        return;
    try {
        couple_from(vertical_bar(preview, "preview"), last_scroll_position,
                    [this](double fraction) { scroll_editor_to_percentage(fraction); });
    } catch (const std::exception &e) {
        report(QStringLiteral("Error in preview scroll"), e);
    }
}

void Penwick::scroll_preview_to_percentage(double percentage)
{
    try {
        move_to_fraction(vertical_bar(preview, "preview"), percentage);
    } catch (const std::exception &e) {
        report(QStringLiteral("Error scrolling preview"), e);
    }
}

void Penwick::scroll_editor_to_percentage(double percentage)
{
    try {
        move_to_fraction(vertical_bar(editor, "editor"), percentage);
    } catch (const std::exception &e) {
        report(QStringLiteral("Error scrolling editor"), e);
    }
}
