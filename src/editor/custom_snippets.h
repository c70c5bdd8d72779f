#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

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

// F1 numbered paragraph, F2 bullet, the rest unset (a fresh copy each call).
CustomSettings get_default_custom_settings();

// The stored table merged over the defaults: each of F1..F10 takes a stored "name" or "text"
// when it is a string (empty strings included) and the default otherwise; anything else in
// the stored value (other keys, wrong types, not an object at all) is ignored.
CustomSettings merge_custom_settings(const nlohmann::ordered_json &stored);

// {"F1": {"name": ..., "text": ...}, ...} in F-key order, as settings.json keeps it.
nlohmann::ordered_json custom_settings_to_json(const CustomSettings &settings);
