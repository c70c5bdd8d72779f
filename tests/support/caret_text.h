#pragma once
#include <QString>

// Editor states written as text: '|' marks the caret and, for a selection, '^' the anchor.
// "ab^cd|" is "abcd" with "cd" selected forwards; "a|b" a plain caret after "a".
struct CaretText
{
    QString text;
    int anchor = 0;
    int position = 0;

    static CaretText parse(const QString &marked);
    static QString render(const QString &text, int anchor, int position);
};
