#pragma once
#include <QPointer>
#include <QString>
#include <QTextEdit>

class Penwick;
class QShortcut;
struct TextEditPlan;

// The editing pane: a plain-text editor that takes dropped files (images are inserted, anything
// else is opened), indents with Tab and Shift+Tab, continues lists on Return, removes indentation
// with Backspace, and offers to delete the image files of image references the user deleted.
class DragDropTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit DragDropTextEdit(Penwick *parent);

    // Calls through the window are skipped when there is none (or it is gone).
    QPointer<Penwick> parent_window;
    QShortcut *shift_tab_shortcut = nullptr;
    // The whole text after the last change, to find out what a deletion removed.
    QString previous_text;

    // After a document was replaced: caret look, focus, caret to the start, repaint at once.
    void restore_cursor_state();
    // Makes the caret show again after a drop or a load has taken the focus away.
    void _force_cursor_update();
    void _handle_shift_tab();

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _on_text_changed();
    void offer_image_deletion(const QString &removed);
    bool handle_key(QKeyEvent *event);
    // Runs a rule on the text of the blocks the selection touches and applies what it plans.
    template <typename Rule>
    bool apply_rule(Rule rule);
    void apply_plan(const TextEditPlan &plan, int offset);
    void apply_caret_appearance();
    void request_preview_update();
};
