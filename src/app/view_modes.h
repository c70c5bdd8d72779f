#pragma once
#include <QList>
#include <QString>

// How the window divides itself between the editing pane and the preview, and how the preview's
// zoom steps are named. Free of widgets so the arithmetic is checked directly.

enum class ViewMode { Half, MaxEdit, MaxPreview };

// Sizes (editor, preview) handed to the splitter for a window this wide; the splitter scales
// them to its own width, so only their proportion matters.
QList<int> splitter_sizes_for(ViewMode mode, int window_width);

// The status text for a view mode.
QString view_mode_message(ViewMode mode);

// The preview never zooms out below this many steps.
inline constexpr int kMinimumZoomSteps = 1;

// Each step is labelled as half of the normal size: 2 steps read 100%.
int zoom_percent(int steps_applied);
QString zoom_message(int steps_applied);
QString zoom_minimum_message();
