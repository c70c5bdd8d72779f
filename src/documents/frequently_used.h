#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>

// The list of frequently used documents as stored in the settings under this key: path texts,
// the most recently added first.
inline constexpr const char *kFrequentlyUsedKey = "frequently_used_files";

// The stored list; a missing key or a value that is not a list reads as empty, entries that are not
// texts are skipped.
QStringList stored_frequently_used(const nlohmann::ordered_json &settings);

// Puts the list into the settings record, replacing what was stored.
void store_frequently_used(nlohmann::ordered_json &settings, const QStringList &files);

struct PrunedFrequentlyUsed
{
    QStringList kept;
    bool dropped = false;   // something was left out: the stored list must be written back
};

// Keeps the entries that are non-empty texts naming a path that exists, in their stored order.
PrunedFrequentlyUsed prune_frequently_used(const nlohmann::ordered_json &settings,
                                           const std::function<bool(const QString &)> &exists);

// Adds at the front; false when the exact path text is already listed (nothing changes).
bool add_frequently_used(QStringList &files, const QString &path);

// Removes every occurrence; false when the path text was not listed.
bool remove_frequently_used(QStringList &files, const QString &path);

// The menu shows the oldest addition at the top and the most recent just above the fixed entries.
QStringList frequently_used_menu_order(const QStringList &files);

// A menu label that shows the file name as it is ("&" would otherwise mark a mnemonic).
QString frequently_used_label(const QString &path);
