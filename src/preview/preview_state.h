#pragma once
#include "preview/markdown_converter.h"

#include <QString>

class QTimer;

// The window's side of the live preview and of the scroll coupling between the panes; the
// refresh itself (pages, their numbers, the kept scroll value) belongs to the preview pane.
struct PreviewState
{
    // The text the newest refresh was asked for.
    QString markdown_content;
    bool is_updating_preview = false;
    // The refresh is under way but its request waits out the short deferral: a page that comes
    // meanwhile (one for a new width) answers an older request, not this one.
    bool _preview_request_due = false;
    QTimer *_pending_preview_job = nullptr;
    MarkdownConverter markdown_parser;
    // A suspension of the scroll coupling ran out while its page was still being built: the
    // coupling resumes once the page is shown and its scroll value re-applied.
    bool _coupling_waits_for_page = false;
    // The text is past the preview's limits: pages hold only the part around the editor's view.
    bool preview_partial = false;
    // Runs once the editor's scrolling pauses outside the shown part: the part moves with it.
    QTimer *_pending_part_move = nullptr;

    // The fraction the panes were last coupled at, as the preview's page stands.
    double last_scroll_position = 0.0;
    bool scroll_sync_enabled = true;
};
