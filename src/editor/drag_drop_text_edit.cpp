#include "editor/drag_drop_text_edit.h"

#include "core/console.h"
#include "core/describe.h"
#include "editor/editing_rules.h"
#include "editor/image_files.h"
#include "editor/editor_document_build.h"
#include "editor/editor_text_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

namespace {

const QColor kSelectionColour(0x00, 0x78, 0xd4);

// Only a local file as the first URL makes a drop this editor takes.
bool carries_local_file(const QMimeData *mime)
{
    return mime && mime->hasUrls() && !mime->urls().isEmpty() && mime->urls().constFirst().isLocalFile();
}

} // namespace

DragDropTextEdit::DragDropTextEdit(QWidget *parent, EditorHost *host)
    : QTextEdit(parent), parent_window(parent, host)
{
    // Before the caret's look, which lives in the layout.
    use_editor_text_layout(document());
    apply_caret_appearance();
    shift_tab_shortcut = new QShortcut(QKeySequence(QStringLiteral("Shift+Tab")), this);
    connect(shift_tab_shortcut, &QShortcut::activated, this, &DragDropTextEdit::_handle_shift_tab);
    installEventFilter(this);
    // Connected before the window connects its own handlers, so the deletion check runs first.
    connect(this, &QTextEdit::textChanged, this, &DragDropTextEdit::_on_text_changed);
    track_document();
}

EditorDocumentLook DragDropTextEdit::document_look() const
{
    return editor_document_look(*document(), textCursor().charFormat());
}

void DragDropTextEdit::adopt_document(BuiltEditorDocument built)
{
    if (!built.document)
        return;
    // The caret's width lives in the document's layout.
    const int caret_width = cursorWidth();
    QTextDocument *next = built.document.release();
    next->setParent(this);
    // Before QTextEdit asks the document for a layout of its own.
    use_editor_text_layout(next);
    follow_view_in(next);
    if (tracked_document_)
        disconnect(tracked_document_, &QTextDocument::contentsChange, this, nullptr);
    tracked_document_ = next;
    connect(next, &QTextDocument::contentsChange, this, &DragDropTextEdit::follow_contents_change);
    previous_text = std::move(built.plain_text);
    text_before_change_.reset();
    resync_ = false;
    QTextDocument *old = document();
    setExtraSelections({});
    // QTextEdit would delete a document it owns within the call; it goes once this event is
    // through instead. Not on another thread: cursors elsewhere (an AI answer's place) may
    // still point into it, and they learn that it is gone from its deletion.
    old->setParent(nullptr);
    // Until it goes, the old text's layout goes on with its steps: it no longer moves this view.
    follow_view(old, {}, {}, {});
    emit document_replaced(next);
    setDocument(next);
    setCursorWidth(caret_width);
    old->disconnect(this);
    old->deleteLater();
}

void DragDropTextEdit::track_document()
{
    if (tracked_document_)
        disconnect(tracked_document_, &QTextDocument::contentsChange, this, nullptr);
    tracked_document_ = document();
    use_editor_text_layout(tracked_document_);
    follow_view_in(tracked_document_);
    connect(tracked_document_, &QTextDocument::contentsChange, this, &DragDropTextEdit::follow_contents_change);
    previous_text = toPlainText();
    set_left_to_right_only(tracked_document_, !holds_right_to_left(previous_text));
    text_before_change_.reset();
    resync_ = false;
}

void DragDropTextEdit::follow_view_in(QTextDocument *text)
{
    follow_view(
        text, [this] { return qreal(verticalScrollBar()->value()); },
        [this](qreal pixels) {
            QScrollBar *bar = verticalScrollBar();
            bar->setValue(bar->value() + int(pixels));
        },
        [this] { emit layout_refined(); });
}

void DragDropTextEdit::follow_contents_change(int position, int chars_removed, int chars_added)
{
    if (resync_)
        return;
    // Qt counts the document's closing paragraph separator too: a change that reaches it (a
    // whole-text replacement) is not followed piecewise.
    const int length = document()->characterCount() - 1;
    if (position < 0 || chars_removed < 0 || chars_added < 0 || position + chars_removed > previous_text.size()
        || position + chars_added > length) {
        resync_ = true;
        return;
    }
    // Only a removal needs the text from before it, to tell what went. Typing alone keeps no
    // second reference, so the replacement below edits the text in place instead of copying it
    // whole (tens of milliseconds a keystroke in a manuscript of megabytes).
    if (!text_before_change_ && chars_removed > 0)
        text_before_change_ = previous_text;
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + chars_added, QTextCursor::KeepAnchor);
    // As toPlainText gives it: line breaks as \n, non-breaking spaces as spaces.
    QString added = cursor.selectedText();
    for (QChar &c : added) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
        else if (c == QChar::Nbsp)
            c = QLatin1Char(' ');
    }
    previous_text.replace(position, chars_removed, added);
    if (previous_text.size() != length)
        resync_ = true;
    // Laid out again once this change is through, not from within it.
    if (is_left_to_right_only(document()) && holds_right_to_left(added)) {
        QTimer::singleShot(0, this, [text = QPointer<QTextDocument>(document())] {
            set_left_to_right_only(text, false);
        });
    }
}

void DragDropTextEdit::apply_caret_appearance()
{
    setCursorWidth(2);
    setStyleSheet(QStringLiteral("QTextEdit { selection-background-color: #0078d4; }"));
    // The style sheet colours the focused selection; the palette keeps it when focus is elsewhere.
    QPalette colours = palette();
    colours.setColor(QPalette::Active, QPalette::Highlight, kSelectionColour);
    colours.setColor(QPalette::Inactive, QPalette::Highlight, kSelectionColour);
    setPalette(colours);
    viewport()->setCursor(Qt::IBeamCursor);
}

void DragDropTextEdit::restore_cursor_state()
{
    try {
        apply_caret_appearance();
        setFocus();
        moveCursor(QTextCursor::Start);
        viewport()->repaint();
    } catch (const std::exception &e) {
        console::log(QStringLiteral("restore_cursor_state"), describe(e));
    }
}

void DragDropTextEdit::_force_cursor_update()
{
    try {
        const QTextCursor kept = textCursor();
        setCursorWidth(0);
        QTimer::singleShot(10, this, [this] { setCursorWidth(2); });
        setTextCursor(kept);
        viewport()->update();
    } catch (const std::exception &e) {
        console::log(QStringLiteral("_force_cursor_update"), describe(e));
    }
}

bool DragDropTextEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == bottom_panel_) {
        switch (event->type()) {
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::LayoutRequest:
            place_bottom_panel();
            break;
        default:
            break;
        }
    }
    return QTextEdit::eventFilter(watched, event);
}

void DragDropTextEdit::set_bottom_panel(QWidget *panel)
{
    bottom_panel_ = panel;
    panel->setParent(this);
    panel->installEventFilter(this);
    place_bottom_panel();
}

void DragDropTextEdit::place_bottom_panel()
{
    const int height = bottom_panel_ && !bottom_panel_->isHidden() ? bottom_panel_->sizeHint().height() : 0;
    setViewportMargins(0, 0, 0, height);
    if (!bottom_panel_)
        return;
    const QRect text_area = viewport()->geometry();
    bottom_panel_->setGeometry(text_area.left(), text_area.bottom() + 1, text_area.width(), height);
}

void DragDropTextEdit::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // The text was wrapped anew for the width: the line at the top of the view stays there.
    settle_view(document());
    place_bottom_panel();
}

void DragDropTextEdit::run_without_deletion_check(const std::function<void()> &edit)
{
    deletion_check_paused_ = true;
    try {
        edit();
    } catch (...) {
        deletion_check_paused_ = false;
        throw;
    }
    deletion_check_paused_ = false;
}

void DragDropTextEdit::dragEnterEvent(QDragEnterEvent *event)
{
    if (carries_local_file(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DragDropTextEdit::dragMoveEvent(QDragMoveEvent *event)
{
    QTextEdit::dragMoveEvent(event);  // draws the drop caret
    if (carries_local_file(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DragDropTextEdit::dropEvent(QDropEvent *event)
{
    if (!carries_local_file(event->mimeData())) {
        event->ignore();
        return;
    }
    // Clears the drop caret that the drag left behind.
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);

    const QString path = event->mimeData()->urls().constFirst().toLocalFile();
    try {
        if (has_image_extension(path)) {
            setTextCursor(cursorForPosition(event->position().toPoint()));
            if (parent_window)
                parent_window->insert_image_from_path_with_dialog(path);
        } else if (parent_window) {
            parent_window->open_file_from_path(path);
        }
    } catch (const std::exception &e) {
        console::log(QStringLiteral("dropEvent"), describe(e));
    }
    event->acceptProposedAction();
    QTimer::singleShot(100, this, [this] { setFocus(); });
    QTimer::singleShot(150, this, &DragDropTextEdit::_force_cursor_update);
}

void DragDropTextEdit::keyPressEvent(QKeyEvent *event)
{
    try {
        if (handle_key(event)) {
            event->accept();
            return;
        }
    } catch (const std::exception &e) {
        console::log(QStringLiteral("keyPressEvent"), describe(e));
    }
    QTextEdit::keyPressEvent(event);
}

bool DragDropTextEdit::handle_key(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Tab:
        apply_rule(plan_tab);
        request_preview_update();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        apply_rule(plan_return);
        request_preview_update();
        return true;
    case Qt::Key_Backspace:
        if (!apply_rule(plan_backspace))
            return false;
        request_preview_update();
        return true;
    default:
        return false;
    }
}

void DragDropTextEdit::_handle_shift_tab()
{
    try {
        apply_rule(plan_shift_tab);
    } catch (const std::exception &e) {
        console::log(QStringLiteral("_handle_shift_tab"), describe(e));
    }
    request_preview_update();
}

template <typename Rule>
bool DragDropTextEdit::apply_rule(Rule rule)
{
    // The rules only look at the lines the selection touches; handing them those lines alone
    // keeps a key press cheap in a long document.
    const QTextCursor cursor = textCursor();
    const QTextBlock first = document()->findBlock(cursor.selectionStart());
    const QTextBlock last = document()->findBlock(cursor.selectionEnd());
    QString text = first.text();
    for (QTextBlock block = first; block.isValid() && block != last;) {
        block = block.next();
        text += QLatin1Char('\n') + block.text();
    }
    const int offset = first.position();
    // A rule answers with a plan, or with none (std::optional) when the ordinary handling applies.
    const std::optional<TextEditPlan> plan = rule(text, cursor.anchor() - offset, cursor.position() - offset);
    if (!plan)
        return false;
    apply_plan(*plan, offset);
    return true;
}

void DragDropTextEdit::apply_plan(const TextEditPlan &plan, int offset)
{
    QTextCursor cursor = textCursor();
    if (!plan.changes.isEmpty()) {
        cursor.beginEditBlock();
        for (const TextChange &change : plan.changes) {
            cursor.setPosition(offset + change.position);
            cursor.setPosition(offset + change.position + change.remove, QTextCursor::KeepAnchor);
            if (change.insert.isEmpty())
                cursor.removeSelectedText();
            else
                cursor.insertText(change.insert);
        }
        cursor.endEditBlock();
    }
    cursor.setPosition(offset + plan.anchor);
    cursor.setPosition(offset + plan.position, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void DragDropTextEdit::request_preview_update()
{
    if (parent_window)
        parent_window->schedule_preview_update(50);
}

void DragDropTextEdit::_on_text_changed()
{
    // Without a change followed since the last call (or one that could not be), the whole text is
    // copied: the slow way, exact in every case.
    QString before = text_before_change_ ? *std::exchange(text_before_change_, std::nullopt) : previous_text;
    if (resync_ || document() != tracked_document_) {
        if (document() != tracked_document_)
            track_document();
        previous_text = toPlainText();
        resync_ = false;
        set_left_to_right_only(document(), !holds_right_to_left(previous_text));
    }
    try {
        if (deletion_check_paused_ || (parent_window && parent_window->replacing_text_itself()))
            return;
        const QString removed = previous_text.size() < before.size() ? removed_text(before, previous_text)
                                                                     : QString();
        before = QString();
        if (removed.contains(QLatin1Char('!')))
            offer_image_deletion(removed);
    } catch (const std::exception &e) {
        console::log(QStringLiteral("_on_text_changed"), describe(e));
    }
}

void DragDropTextEdit::offer_image_deletion(const QString &removed)
{
    if (!parent_window)
        return;
    QStringList files;
    for (const ImageReference &reference : find_image_references(removed))
        files += parent_window->_check_image_tags_in_line(reference.text);
    if (files.isEmpty() || !parent_window || !parent_window->_confirm_image_deletion(files))
        return;
    for (const QString &path : files) {
        if (!QFileInfo(path).isFile())
            continue;  // listed twice and already gone
        QFile file(path);
        if (file.remove())
            console::log(QStringLiteral("_on_text_changed"), QStringLiteral("Deleted image file: %1").arg(path));
        else
            console::log(QStringLiteral("_on_text_changed"),
                         QStringLiteral("Failed to delete image file %1: %2").arg(path, file.errorString()));
    }
}
