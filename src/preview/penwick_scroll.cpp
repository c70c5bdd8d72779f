#include "app/penwick.h"

#include "core/console.h"
#include "editor/drag_drop_text_edit.h"
#include "preview/preview_browser.h"
#include "preview/scroll_sync.h"

#include <QScrollBar>

namespace {

const QString kTag = QStringLiteral("SCROLL_SYNC");

// The pane's vertical bar; null, with the failure on the console, when it has none.
QScrollBar *vertical_bar(QAbstractScrollArea *pane, const char *which, const QString &failure)
{
    QScrollBar *bar = pane ? pane->verticalScrollBar() : nullptr;
    if (!bar)
        console::log(kTag, QStringLiteral("%1: %2 has no vertical scroll bar").arg(failure, QLatin1String(which)));
    return bar;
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

} // namespace

void Penwick::on_editor_scroll()
{
    // While the preview is being rebuilt its range is about to change; following it now would
    // land the preview at a position computed from the old page.
    if (!scroll_sync_enabled || is_updating_preview)
        return;
    update_status_position();
    if (const QScrollBar *bar = vertical_bar(editor, "editor", QStringLiteral("Error in editor scroll")))
        couple_from(bar, last_scroll_position, [this](double fraction) { scroll_preview_to_percentage(fraction); });
}

void Penwick::on_preview_scroll(int)
{
    if (!scroll_sync_enabled)
        return;
    if (const QScrollBar *bar = vertical_bar(preview, "preview", QStringLiteral("Error in preview scroll")))
        couple_from(bar, last_scroll_position, [this](double fraction) { scroll_editor_to_percentage(fraction); });
}

void Penwick::scroll_preview_to_percentage(double percentage)
{
    if (QScrollBar *bar = vertical_bar(preview, "preview", QStringLiteral("Error scrolling preview")))
        move_to_fraction(bar, percentage);
}

void Penwick::scroll_editor_to_percentage(double percentage)
{
    if (QScrollBar *bar = vertical_bar(editor, "editor", QStringLiteral("Error scrolling editor")))
        move_to_fraction(bar, percentage);
}
