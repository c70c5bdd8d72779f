#pragma once
#include <QString>
#include <QTextCursor>
#include <functional>

// Where an AI answer may go in the document: the caret, and the selection if there was one, as
// they were when the request was sent. It holds a cursor on the editor's document, so it follows
// whatever is typed or deleted elsewhere meanwhile. Each change it makes is one undo step.
class AnswerTarget
{
public:
    // `at_send` is a copy of the editor's cursor; `applied` runs after each change (the window
    // schedules its preview there).
    explicit AnswerTarget(const QTextCursor &at_send, std::function<void()> applied = {});

    bool had_selection() const { return had_selection_; }
    // False once the document is gone.
    bool usable() const { return !cursor_.isNull() && cursor_.document(); }

    // The text goes in at the caret as it was (the caret end of a selection); the selection stays.
    bool insert_at_caret(const QString &text);
    // The text replaces the selection as it was, also when it has grown or shrunk since. Once
    // done, there is no selection left to replace.
    bool replace_selection(const QString &text);

private:
    QTextCursor cursor_;
    bool had_selection_ = false;
    std::function<void()> applied_;
};
