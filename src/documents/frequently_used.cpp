/*
 * Reads, prunes, edits and writes back the list of path texts in the settings record, and prepares
 * it for display in a menu. The functions keep no state of their own: a caller reads the list,
 * changes that copy and stores it again. Order matters throughout, since the menu order is derived
 * from the stored one.
 */
#include "documents/frequently_used.h"

#include "core/json_text.h"

#include <QFileInfo>
#include <algorithm>

QStringList stored_frequently_used(const nlohmann::ordered_json &settings)
{
    QStringList files;
    if (!settings.is_object())
        return files;
    const auto it = settings.find(kFrequentlyUsedKey);
    if (it == settings.end() || !it->is_array())
        return files;
    for (const auto &entry : *it) {
        if (entry.is_string())
            files.append(from_std(entry.get_ref<const std::string &>()));
    }
    return files;
}

void store_frequently_used(nlohmann::ordered_json &settings, const QStringList &files)
{
    auto list = nlohmann::ordered_json::array();
    for (const QString &file : files)
        list.push_back(to_std(file));
    // Indexing by key throws on a value such as an array or a number, so anything that is not an
    // object is replaced whole.
    if (!settings.is_object())
        settings = nlohmann::ordered_json::object();
    settings[kFrequentlyUsedKey] = std::move(list);
}

PrunedFrequentlyUsed prune_frequently_used(const nlohmann::ordered_json &settings,
                                           const std::function<bool(const QString &)> &exists)
{
    PrunedFrequentlyUsed result;
    if (!settings.is_object())
        return result;
    const auto it = settings.find(kFrequentlyUsedKey);
    if (it == settings.end())
        return result;
    if (!it->is_array()) {
        // A value of the wrong kind counts as dropped, so the caller's write replaces it with an
        // empty list; a missing key does not.
        result.dropped = true;
        return result;
    }
    for (const auto &entry : *it) {
        if (entry.is_string()) {
            const QString path = from_std(entry.get_ref<const std::string &>());
            // The emptiness test comes first, so exists is not called for an empty path.
            if (!path.isEmpty() && exists(path)) {
                result.kept.append(path);
                continue;
            }
        }
        result.dropped = true;
    }
    return result;
}

bool add_frequently_used(QStringList &files, const QString &path)
{
    if (files.contains(path))
        return false;
    files.prepend(path);
    return true;
}

bool remove_frequently_used(QStringList &files, const QString &path)
{
    return files.removeAll(path) > 0;
}

QStringList frequently_used_menu_order(const QStringList &files)
{
    // Works on a copy: stored [c, b, a] comes back as [a, b, c] and the caller's list stays as it
    // was.
    QStringList order = files;
    std::reverse(order.begin(), order.end());
    return order;
}

QString frequently_used_label(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    // For example, "Q&A.md" becomes "Q&&A.md".
    return name.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
