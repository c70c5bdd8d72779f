/*
 * Puts an answer into the document through a cursor kept since the request was sent.
 */
#include "ai/answer_target.h"

#include <QTextDocument>

AnswerTarget::AnswerTarget(const QTextCursor &at_send, std::function<void()> applied)
    : cursor_(at_send), had_selection_(at_send.hasSelection()), applied_(std::move(applied))
{
}

bool AnswerTarget::insert_at_caret(const QString &text)
{
    if (!usable())
        return false;
    // A fresh cursor without a selection, because inserting through cursor_ would overwrite the
    // selected text.
    QTextCursor at(cursor_.document());
    at.setPosition(cursor_.position());
    at.beginEditBlock();
    at.insertText(text);
    at.endEditBlock();
    if (applied_)
        applied_();
    return true;
}

bool AnswerTarget::replace_selection(const QString &text)
{
    if (!usable() || !had_selection_)
        return false;
    QTextCursor at(cursor_);
    at.beginEditBlock();
    at.insertText(text);
    at.endEditBlock();
    // A second call now returns false instead of inserting the answer again.
    had_selection_ = false;
    // What was inserted is the new place of the caret.
    cursor_.setPosition(at.position());
    if (applied_)
        applied_();
    return true;
}
