#include "app/penwick.h"

#include "core/console.h"
#include "editor/drag_drop_text_edit.h"
#include "editor/editor_text_layout.h"
#include "preview/preview_browser.h"
#include "preview/preview_part.h"
#include "preview/preview_refresh.h"
#include "preview/scroll_sync.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <limits>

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

// Moves the other pane once the fraction it is to follow has left the dead band around the last
// coupled one, and remembers it for both directions.
template <typename MoveOther>
void couple_from(double to_follow, double &last_coupled, MoveOther move_other, double band = kScrollDeadBand)
{
    const std::optional<double> fraction = fraction_beyond_dead_band(to_follow, last_coupled, band);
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
    if (const QScrollBar *bar = vertical_bar(editor, "editor", QStringLiteral("Error in editor scroll"))) {
        // The dead band is taken on the preview's side: a part of a long text is a sliver of the
        // editor's range. For a whole page both sides are the same.
        const QScrollBar *preview_bar = preview ? preview->verticalScrollBar() : nullptr;
        const bool part = preview_bar && preview->refresh().shown_part();
        const double band = part ? part_dead_band(preview_bar->maximum() - preview_bar->minimum()) : kScrollDeadBand;
        const double scale =
            part ? part_share_above_notes(preview->document(), preview_bar->minimum(), preview_bar->maximum()) : 1.0;
        couple_from(preview_fraction_for(scroll_fraction(position_of(bar)), preview_scroll_span()), last_scroll_position,
                    [this, scale](double fraction) { scroll_preview_to_percentage(fraction * scale); }, band);
    }
    follow_with_preview_part();
}

void Penwick::on_preview_scroll(int)
{
    // A page of a part leads nowhere past its ends; the editor leads, and the part follows it.
    if (!scroll_sync_enabled || preview_partial || (preview && preview->refresh().shown_part()))
        return;
    if (const QScrollBar *bar = vertical_bar(preview, "preview", QStringLiteral("Error in preview scroll")))
        couple_from(scroll_fraction(position_of(bar)), last_scroll_position,
                    [this](double fraction) { scroll_editor_to_percentage(fraction); });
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

qsizetype Penwick::editor_top_offset() const
{
    return laid_out_block_above(editor->document(), editor->verticalScrollBar()->value()).position();
}

ScrollSpan Penwick::preview_scroll_span() const
{
    const std::optional<TextPart> part = preview->refresh().shown_part();
    const QScrollBar *bar = editor->verticalScrollBar();
    if (!part || !bar || bar->maximum() <= bar->minimum())
        return {};
    // Where the editor's bar stands when the part's first and last lines are at the top of its
    // view: the part's share of the editor's range.
    const QTextDocument *text = editor->document();
    const auto y_of = [&](qsizetype offset) -> qreal {
        if (const std::optional<qreal> y = laid_out_top(text, text->findBlock(int(offset))))
            return *y;
        // Not laid out yet: as far down as the text laid out so far suggests.
        const QTextBlock last = laid_out_block_above(text, std::numeric_limits<qreal>::max());
        const std::optional<qreal> last_y = laid_out_top(text, last);
        return last.position() > 0 && last_y ? *last_y * qreal(offset) / last.position() : 0.0;
    };
    // Not held to 0..1: while the editor lays a long text out, its range lags behind its layout.
    const qreal range = bar->maximum() - bar->minimum();
    return ScrollSpan{part->begin == 0 ? 0.0 : (y_of(part->begin) - bar->minimum()) / range,
                      part->end >= part->total ? 1.0 : (y_of(part->end) - bar->minimum()) / range};
}

void Penwick::follow_with_preview_part()
{
    if (!preview_partial || is_updating_preview)
        return;
    const std::optional<TextPart> part = preview->refresh().shown_part();
    if (part && part_holds_view(*part, editor_top_offset()))
        return;
    if (!_pending_part_move) {
        _pending_part_move = new QTimer(this);
        _pending_part_move->setSingleShot(true);
        // Once the scrolling pauses: a part takes about a second to build.
        _pending_part_move->setInterval(150);
        connect(_pending_part_move, &QTimer::timeout, this, [this] {
            const std::optional<TextPart> shown = preview->refresh().shown_part();
            if (!preview_partial || is_updating_preview || (shown && part_holds_view(*shown, editor_top_offset())))
                return;
            is_updating_preview = true;
            _proceed_with_preview_update();
        });
    }
    _pending_part_move->start();
}
