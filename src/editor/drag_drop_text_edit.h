#pragma once
#include "editor/editor_host.h"

#include <QPointer>
#include <QString>
#include <QTextEdit>
#include <functional>
#include <optional>

class QShortcut;
class QTextDocument;
struct BuiltEditorDocument;
struct EditorDocumentLook;
struct TextEditPlan;

// The editing pane: a plain-text editor that takes dropped files (images are inserted, anything
// else is opened), indents with Tab and Shift+Tab, continues lists on Return, removes indentation
// with Backspace, and offers to delete the image files of image references the user deleted.
class DragDropTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit DragDropTextEdit(QWidget *parent, EditorHost *host = nullptr);

    // Calls through the window are skipped when there is none (or it is gone).
    EditorHostLink parent_window;
    QShortcut *shift_tab_shortcut = nullptr;
    // The whole text after the last change, to find out what a deletion removed.
    QString previous_text;

    // After a document was replaced: caret look, focus, caret to the start, repaint at once.
    void restore_cursor_state();
    // Makes the caret show again after a drop or a load has taken the focus away.
    void _force_cursor_update();
    void _handle_shift_tab();

    // What a document built elsewhere needs to look like this one.
    EditorDocumentLook document_look() const;
    // Shows a document built elsewhere (see build_editor_document) in place of the current one,
    // as setPlainText would show its text.
    void adopt_document(BuiltEditorDocument built);

    // A panel (the find bar) shown along the bottom edge, below the text and never over it.
    void set_bottom_panel(QWidget *panel);
    // Runs an edit that changes many scattered places at once (replace all): the span between
    // the first and the last change is not what the user removed, so no image deletion is offered.
    void run_without_deletion_check(const std::function<void()> &edit);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // Another document is about to be shown: whatever follows the document's own signals
    // follows this one from now on.
    void document_replaced(QTextDocument *document);
    // Estimated heights of paragraphs were made good (now and then while the text is laid out in
    // steps, and once it all is): places found through the layout may have moved.
    void layout_refined();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _on_text_changed();
    // Keeps previous_text in step with each change instead of copying the whole text per keystroke.
    void follow_contents_change(int position, int chars_removed, int chars_added);
    void track_document();
    void offer_image_deletion(const QString &removed);
    bool handle_key(QKeyEvent *event);
    // Runs a rule on the text of the blocks the selection touches and applies what it plans.
    template <typename Rule>
    bool apply_rule(Rule rule);
    void apply_plan(const TextEditPlan &plan, int offset);
    void apply_caret_appearance();
    void request_preview_update();
    void place_bottom_panel();
    // The layout keeps the view where it is while it lays out text above it.
    void follow_view_in(QTextDocument *text);

    QPointer<QWidget> bottom_panel_;
    QPointer<QTextDocument> tracked_document_;

    // The text as of the last textChanged, while changes since then are being followed.
    std::optional<QString> text_before_change_;
    // A change could not be followed: the next textChanged copies the whole text.
    bool resync_ = false;
    bool deletion_check_paused_ = false;
};
