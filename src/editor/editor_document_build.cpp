#include "editor/editor_document_build.h"

#include "editor/editor_text_layout.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

EditorDocumentLook editor_document_look(const QTextDocument &document, const QTextCharFormat &char_format)
{
    EditorDocumentLook look;
    look.font = document.defaultFont();
    look.option = document.defaultTextOption();
    look.margin = document.documentMargin();
    look.indent_width = document.indentWidth();
    look.undo_redo = document.isUndoRedoEnabled();
    look.char_format = char_format;
    return look;
}

BuiltEditorDocument build_editor_document(const QString &text, const EditorDocumentLook &look, QThread *owner)
{
    BuiltEditorDocument built;
    built.document = std::make_unique<QTextDocument>();
    QTextDocument &document = *built.document;
    document.setDefaultFont(look.font);
    document.setDocumentMargin(look.margin);
    document.setIndentWidth(look.indent_width);
    document.setUndoRedoEnabled(false);
    {
        // One edit block, as setPlainText makes it, so the format change is not a second pass.
        QTextCursor format_cursor(&document);
        format_cursor.beginEditBlock();
        document.setPlainText(text);
        format_cursor.select(QTextCursor::Document);
        format_cursor.setCharFormat(look.char_format);
        format_cursor.endEditBlock();
    }
    document.setUndoRedoEnabled(look.undo_redo);
    document.setModified(false);
    built.plain_text = document.toPlainText();
    // Left to right throughout unless anything is written right to left, as the editor sets it
    // for any text it is given; the scan is done here, off the window's thread.
    QTextOption option = look.option;
    option.setTextDirection(holds_right_to_left(built.plain_text) ? Qt::LayoutDirectionAuto : Qt::LeftToRight);
    document.setDefaultTextOption(option);
    if (owner && owner != QThread::currentThread())
        document.moveToThread(owner);
    return built;
}
