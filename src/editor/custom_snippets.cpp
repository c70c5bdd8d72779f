/*
 * Supplies the default F-key snippets, lays stored JSON over them and writes a table back to JSON.
 * All three walk the same key list, which decides the keys handled and their order.
 */
#include "editor/custom_snippets.h"

QStringList custom_snippet_keys()
{
    QStringList keys;
    for (int i = 1; i <= 10; ++i)
        keys << QStringLiteral("F%1").arg(i);
    return keys;
}

CustomSettings get_default_custom_settings()
{
    CustomSettings defaults;
    for (const QString &key : custom_snippet_keys())
        defaults[key] = CustomSnippet{QStringLiteral("未設定"), QString()};
    defaults[QStringLiteral("F1")] = CustomSnippet{QStringLiteral("数字付き段落"), QStringLiteral("1. ")};
    defaults[QStringLiteral("F2")] = CustomSnippet{QStringLiteral("箇条書き"), QStringLiteral("- ")};
    return defaults;
}

namespace {

// An entry that is not an object gives the fallback for whichever field is asked for.
QString string_field(const nlohmann::ordered_json &entry, const char *field, const QString &fallback)
{
    if (!entry.is_object())
        return fallback;
    const auto it = entry.find(field);
    if (it == entry.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

CustomSettings merge_custom_settings(const nlohmann::ordered_json &stored)
{
    CustomSettings merged = get_default_custom_settings();
    if (!stored.is_object())
        return merged;
    for (const QString &key : custom_snippet_keys()) {
        const auto it = stored.find(key.toStdString());
        if (it == stored.end())
            continue;
        // This still holds the default, which serves as the fallback for each field: a stored F1
        // with name "x" and text 5 takes the name but keeps the text "1. ".
        CustomSnippet &snippet = merged[key];
        snippet.name = string_field(*it, "name", snippet.name);
        snippet.text = string_field(*it, "text", snippet.text);
    }
    return merged;
}

nlohmann::ordered_json custom_settings_to_json(const CustomSettings &settings)
{
    nlohmann::ordered_json table = nlohmann::ordered_json::object();
    // QMap sorts its keys as strings, F10 before F2, so the key list drives the loop; ordered_json
    // then keeps the order of insertion.
    for (const QString &key : custom_snippet_keys()) {
        const auto it = settings.constFind(key);
        // A key missing from the map is left out, and merging the result later gives it the
        // default.
        if (it == settings.constEnd())
            continue;
        table[key.toStdString()] = {{"name", it->name.toStdString()}, {"text", it->text.toStdString()}};
    }
    return table;
}
