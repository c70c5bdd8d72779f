#pragma once
#include <QString>

class QTextEdit;

// Editor text with its caret or selection written into it, so a test can state both in one
// readable string: "ab‸c" is a caret after "b", "x «sel» y" a selection from "«" to "»".
struct MarkedText
{
    QString text;
    int anchor = 0;
    int position = 0;
};

MarkedText parse_marked(const QString &marked);
// Replaces the editor's text and places caret or selection as marked.
void set_marked(QTextEdit *editor, const QString &marked);
// The editor's text with its caret ("‸") or selection ("«", "»") marked.
QString marked(const QTextEdit *editor);
