/*
 * Converts between a string with caret or selection marks and plain text with two offsets, and
 * applies both directions to a QTextEdit.
 */
#include "support/marked_text.h"

#include <QTextCursor>
#include <QTextEdit>

namespace {
const QChar kCaret(0x2038);
const QChar kAnchor(0x00AB);
const QChar kSelectionCaret(0x00BB);
} // namespace

MarkedText parse_marked(const QString &marked)
{
    MarkedText result;
    int anchor = -1;
    int position = -1;
    int caret = -1;
    // Marks are left out of the result, so its size at a mark is that mark's offset: "ab‸c" gives
    // 2. A repeated mark overwrites the earlier offset.
    for (const QChar c : marked) {
        if (c == kCaret)
            caret = int(result.text.size());
        else if (c == kAnchor)
            anchor = int(result.text.size());
        else if (c == kSelectionCaret)
            position = int(result.text.size());
        else
            result.text += c;
    }
    // A selection needs both its marks and then overrides a caret mark; one of them alone is
    // ignored.
    if (anchor >= 0 && position >= 0) {
        result.anchor = anchor;
        result.position = position;
    } else {
        result.anchor = result.position = caret >= 0 ? caret : int(result.text.size());
    }
    return result;
}

QString marked(QString text, int anchor, int position)
{
    if (anchor == position)
        return text.insert(position, kCaret);
    // The later mark goes in first so the earlier index still points into the original text.
    if (anchor > position)
        return text.insert(anchor, kAnchor).insert(position, kSelectionCaret);
    return text.insert(position, kSelectionCaret).insert(anchor, kAnchor);
}

void set_marked(QTextEdit *editor, const QString &marked)
{
    const MarkedText m = parse_marked(marked);
    editor->setPlainText(m.text);
    QTextCursor cursor = editor->textCursor();
    // Without KeepAnchor, setPosition moves the anchor too, so the anchor goes first and the caret
    // is then moved away from it.
    cursor.setPosition(m.anchor);
    cursor.setPosition(m.position, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
}

QString marked(const QTextEdit *editor)
{
    const QTextCursor cursor = editor->textCursor();
    return marked(editor->toPlainText(), cursor.anchor(), cursor.position());
}
