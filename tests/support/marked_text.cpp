#include "support/marked_text.h"

#include <QTextCursor>
#include <QTextEdit>

namespace {
const QChar kCaret(0x2038);
const QChar kSelectionStart(0x00AB);
const QChar kSelectionEnd(0x00BB);
} // namespace

MarkedText parse_marked(const QString &marked)
{
    MarkedText result;
    int start = -1;
    int end = -1;
    int caret = -1;
    for (const QChar c : marked) {
        if (c == kCaret)
            caret = int(result.text.size());
        else if (c == kSelectionStart)
            start = int(result.text.size());
        else if (c == kSelectionEnd)
            end = int(result.text.size());
        else
            result.text += c;
    }
    if (start >= 0 && end >= 0) {
        result.anchor = start;
        result.position = end;
    } else {
        result.anchor = result.position = caret >= 0 ? caret : int(result.text.size());
    }
    return result;
}

void set_marked(QTextEdit *editor, const QString &marked)
{
    const MarkedText m = parse_marked(marked);
    editor->setPlainText(m.text);
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(m.anchor);
    cursor.setPosition(m.position, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
}

QString marked(const QTextEdit *editor)
{
    QString text = editor->toPlainText();
    const QTextCursor cursor = editor->textCursor();
    if (cursor.hasSelection()) {
        text.insert(cursor.selectionEnd(), kSelectionEnd);
        text.insert(cursor.selectionStart(), kSelectionStart);
    } else {
        text.insert(cursor.position(), kCaret);
    }
    return text;
}
