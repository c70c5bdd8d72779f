#pragma once
#include <QMap>
#include <QString>
#include <QStringList>

// One F-key snippet: the menu label and the text it inserts.
struct CustomSnippet
{
    QString name;
    QString text;
    bool operator==(const CustomSnippet &) const = default;
};

// Keyed "F1".."F10"; iterate with custom_snippet_keys() for the F-key order.
using CustomSettings = QMap<QString, CustomSnippet>;

// "F1" to "F10" in order.
QStringList custom_snippet_keys();
