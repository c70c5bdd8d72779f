#pragma once
#include <QString>

class QTextEdit;

// Editor text with its caret or selection written into it, so a test can state both in one
// readable string: "ab‸c" is a caret after "b"; "x «sel» y" selects "sel" with the anchor at "«"
// and the caret at "»", so "x »sel« y" is the same selection made backwards.
struct MarkedText
{
    QString text;
    int anchor = 0;
    int position = 0;
};

// Without marks the caret is at the end of the text.
MarkedText parse_marked(const QString &marked);
// The text with the caret ("‸") or the selection's anchor ("«") and caret ("»") marked.
QString marked(QString text, int anchor, int position);
// Replaces the editor's text and places caret or selection as marked.
void set_marked(QTextEdit *editor, const QString &marked);
// The editor's text with its caret or selection marked.
QString marked(const QTextEdit *editor);
