/*
 * Keeps the frequently used menu in step with the list in settings_data. Adding or removing the
 * current file changes a copy of the list, stores it, saves the settings and rebuilds the menu.
 * The rebuild clears all but the two fixed entries, drops stored paths that no longer exist and
 * inserts the rest above the fixed ones. Choosing a file goes through open_file_from_path, so
 * unsaved changes are asked about first.
 */
#include "app/penwick.h"

#include "core/console.h"
#include "app/user_prompts.h"
#include "documents/frequently_used.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace {

// These texts also identify the two fixed actions: find_entry compares them exactly, so a menu
// created with other wording makes the rebuild stop early.
const QString kAddLabel = QStringLiteral("現在のファイルを追加");
const QString kRemoveLabel = QStringLiteral("現在のファイルを削除");

QAction *find_entry(QMenu *menu, const QString &label)
{
    const QList<QAction *> actions = menu->actions();
    const auto it = std::find_if(actions.begin(), actions.end(), [&](QAction *a) { return a->text() == label; });
    return it == actions.end() ? nullptr : *it;
}

} // namespace

void Penwick::update_frequently_used_menu()
{
    if (!frequently_used_menu)
        return;
    QAction *add_action = find_entry(frequently_used_menu, kAddLabel);
    QAction *remove_action = find_entry(frequently_used_menu, kRemoveLabel);
    if (!add_action || !remove_action) {
        console::log(QStringLiteral("update_frequently_used_menu"), QStringLiteral("fixed entries not found"));
        return;
    }
    for (QAction *action : frequently_used_menu->actions()) {
        if (action == add_action || action == remove_action)
            continue;
        frequently_used_menu->removeAction(action);
        // removeAction only takes the action out of the menu; the window is its parent and would
        // keep it alive until it is destroyed itself.
        action->deleteLater();
    }

    const PrunedFrequentlyUsed pruned =
        prune_frequently_used(settings_data, [](const QString &path) { return QFileInfo::exists(path); });
    if (pruned.dropped) {
        store_frequently_used(settings_data, pruned.kept);
        save_settings_data();
    }
    // Without files the separator is left out as well.
    if (pruned.kept.isEmpty())
        return;

    // Each insert lands directly above the add entry, so the loop's order is the order from top to
    // bottom: stored [c, b, a] shows as a, b, c, then the separator.
    for (const QString &path : frequently_used_menu_order(pruned.kept)) {
        auto *entry = new QAction(frequently_used_label(path), this);
        entry->setData(path);
        connect(entry, &QAction::triggered, this, [this, path] { open_file_from_path(path); });
        frequently_used_menu->insertAction(add_action, entry);
    }
    QAction *separator = new QAction(this);
    separator->setSeparator(true);
    frequently_used_menu->insertAction(add_action, separator);
}

// Adding and removing differ only in the list change and in the message when it does not apply.
static void change_frequently_used(Penwick &window, bool (*change)(QStringList &, const QString &), const QString &refusal)
{
    if (!window.current_file) {
        window.prompts().information(&window, QStringLiteral("情報"), QStringLiteral("ファイルが開かれていません。"));
        return;
    }
    QStringList files = stored_frequently_used(window.settings_data);
    // The list is changed in place, and false means there was nothing to change, so the settings
    // are not saved. Paths are matched as exact text, so adding and removing must share this
    // conversion to native separators.
    if (!change(files, QDir::toNativeSeparators(*window.current_file))) {
        window.prompts().information(&window, QStringLiteral("情報"), refusal);
        return;
    }
    store_frequently_used(window.settings_data, files);
    window.save_settings_data();
    window.update_frequently_used_menu();
    QApplication::beep();
}

void Penwick::add_current_file_to_frequently_used()
{
    change_frequently_used(*this, add_frequently_used, QStringLiteral("このファイルは既にリストに含まれています。"));
}

void Penwick::remove_current_file_from_frequently_used()
{
    change_frequently_used(*this, remove_frequently_used, QStringLiteral("このファイルはリストに含まれていません。"));
}
