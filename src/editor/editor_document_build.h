#pragma once
#include <QFont>
#include <QString>
#include <QTextCharFormat>
#include <QTextOption>
#include <memory>

class QTextDocument;
class QThread;

// What a new editor document takes over from the one it replaces.
struct EditorDocumentLook
{
    QFont font;
    QTextOption option;
    qreal margin = 4;
    qreal indent_width = 40;
    bool undo_redo = true;
    // The character format the text is set in, as QTextEdit::setPlainText gives it.
    QTextCharFormat char_format;
};

EditorDocumentLook editor_document_look(const QTextDocument &document, const QTextCharFormat &char_format);

struct BuiltEditorDocument
{
    std::unique_ptr<QTextDocument> document;
    // The text as the document gives it back (line breaks and no-break spaces as toPlainText has them).
    QString plain_text;
};

// Builds the document for a text as QTextEdit::setPlainText would, without a layout (the editor
// gives it its own), on the calling thread, and hands it to `owner` (where it will be shown).
BuiltEditorDocument build_editor_document(const QString &text, const EditorDocumentLook &look, QThread *owner);
