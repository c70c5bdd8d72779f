/*
 * Turns a view mode or a zoom step count into the numbers and texts the window shows, with no
 * state of its own.
 */
#include "app/view_modes.h"

QList<int> splitter_sizes_for(ViewMode mode, int window_width)
{
    // A negative width counts as 0. In half view an odd width loses a pixel, 801 giving 400 and
    // 400, which leaves the proportion equal.
    const int width = qMax(0, window_width);
    switch (mode) {
    case ViewMode::Half:
        return {width / 2, width / 2};
    case ViewMode::MaxEdit:
        return {width, 0};
    case ViewMode::MaxPreview:
        return {0, width};
    }
    return {width / 2, width / 2};
}

QString view_mode_message(ViewMode mode)
{
    switch (mode) {
    case ViewMode::Half:
        return QStringLiteral("View: Half (50/50)");
    case ViewMode::MaxEdit:
        return QStringLiteral("View: MaxSize(Edit)");
    case ViewMode::MaxPreview:
        return QStringLiteral("View: MaxSize(Preview)");
    }
    return {};
}

int zoom_percent(int steps_applied)
{
    return steps_applied * 100 / 2;
}

QString zoom_message(int steps_applied)
{
    // Only %1 is a placeholder; the last percent sign is printed as it stands.
    return QStringLiteral("Zoom: %1%").arg(zoom_percent(steps_applied));
}

QString zoom_minimum_message()
{
    return QStringLiteral("Zoom: minimum (%1%)").arg(zoom_percent(kMinimumZoomSteps));
}
