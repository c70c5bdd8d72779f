/*
 * Plays a drag and drop by sending the events straight to the editor's viewport, and arranges the
 * answer to the dialog a drop may bring up. The events are handled before sendEvent returns, so
 * answer_image_dialog has to be called before the drop that opens the dialog.
 */
#include "support/editor_drops.h"

#include "editor/image_drop_dialog.h"
#include "support/modal_driver.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

bool drop_urls(QTextEdit *editor, const QList<QUrl> &urls, QPoint at)
{
    QMimeData mime;
    mime.setUrls(urls);
    // As a real drag: Qt delivers the drop only to a widget that took the drag in.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so that true afterwards can only come from a receiver that accepted the drag.
    enter.setAccepted(false);
    QApplication::sendEvent(editor->viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    // The move's result is not looked at; the drop is sent either way.
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QApplication::sendEvent(editor->viewport(), &drop);
    return drop.isAccepted();
}

bool drag_enter_urls(QTextEdit *editor, const QList<QUrl> &urls, const QString &text)
{
    QMimeData mime;
    // Empty arguments stay out of the mime data, so hasUrls() or hasText() is not set off by them.
    if (!urls.isEmpty())
        mime.setUrls(urls);
    if (!text.isEmpty())
        mime.setText(text);
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    event.setAccepted(false);
    QApplication::sendEvent(editor->viewport(), &event);
    return event.isAccepted();
}

QPoint point_of_position(QTextEdit *editor, int position)
{
    QTextCursor cursor(editor->document());
    cursor.setPosition(position);
    // cursorRect is in viewport coordinates, the ones drop_urls expects.
    return editor->cursorRect(cursor).center();
}

namespace {

// Any option other than "copy" clicks the link button.
void answer_when_shown(std::shared_ptr<ImageDialogAnswer> answer)
{
    when_modal<ImageDropDialog>([answer](ImageDropDialog *dialog) {
        answer->seen = true;
        answer->image_path = dialog->image_path;
        answer->title = dialog->windowTitle();
        (answer->option == QLatin1String("copy") ? dialog->copy_radio : dialog->link_radio)->click();
        dialog->scale_combo->setCurrentText(answer->scale);
        // Pressed last, since it closes the dialog.
        press(dialog, answer->accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
    });
}

} // namespace

std::shared_ptr<ImageDialogAnswer> answer_image_dialog(const QString &option, const QString &scale, bool accept)
{
    auto answer = std::make_shared<ImageDialogAnswer>();
    answer->option = option;
    answer->scale = scale;
    answer->accept = accept;
    answer_when_shown(answer);
    return answer;
}
