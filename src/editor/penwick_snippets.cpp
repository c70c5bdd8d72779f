/*
 * Keeps the user's text snippets, their menu labels and the settings data in step. Loading merges
 * the stored JSON into the custom_settings map; inserting a snippet reads only that map. The
 * dialog edits a table filled from the map and, once accepted, writes back in a fixed order: map,
 * action labels, then settings file.
 */
#include "app/penwick.h"

#include "core/console.h"
#include "core/describe.h"
#include "app/user_prompts.h"
#include "editor/custom_snippets.h"
#include "editor/drag_drop_text_edit.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCursor>
#include <QVBoxLayout>
#include <exception>

// The merged result goes back into settings_data, so both hold the same snippets from here on;
// nothing is written to disk yet.
void Penwick::load_custom_settings()
{
    // end() stands for two cases, settings that are no JSON object and a missing entry; both hand
    // a null JSON value to the merge.
    const auto stored = settings_data.is_object() ? settings_data.find("custom_settings") : settings_data.end();
    custom_settings = merge_custom_settings(stored != settings_data.end() ? *stored : nlohmann::ordered_json());
    if (settings_data.is_object())
        settings_data["custom_settings"] = custom_settings_to_json(custom_settings);
}

// An unknown key or an empty text leaves the document alone, selection included; otherwise the
// snippet replaces the selection in one undo step.
void Penwick::insert_custom_text(const QString &key)
{
    try {
        const auto it = custom_settings.constFind(key);
        if (it == custom_settings.constEnd() || it->text.isEmpty())
            return;
        // The editor's own text change schedules the ordinary refresh.
        QTextCursor cursor = editor->textCursor();
        cursor.beginEditBlock();
        cursor.insertText(it->text);
        cursor.endEditBlock();
        editor->setTextCursor(cursor);
    } catch (const std::exception &e) {
        console::log(QStringLiteral("insert_custom_text"), describe(e));
    }
}

void Penwick::show_custom_settings_dialog()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("カスタム設定"));
    dialog.setMinimumSize(600, 400);
    dialog.setModal(true);

    // This list ties rows to snippets: row n belongs to keys[n] both when the table is filled and
    // when it is read back.
    const QStringList keys = custom_snippet_keys();
    auto *table = new QTableWidget(int(keys.size()), 3, &dialog);
    table->setHorizontalHeaderLabels({QStringLiteral("キー"), QStringLiteral("設定名称"), QStringLiteral("入力するキー")});
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int row = 0; row < keys.size(); ++row) {
        const auto it = custom_settings.constFind(keys[row]);
        const bool present = it != custom_settings.constEnd();
        auto *key_item = new QTableWidgetItem(keys[row]);
        // Read-only because the write-back takes the key from the list, so an edit in this column
        // would be lost.
        key_item->setFlags(key_item->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, 0, key_item);
        // For a missing snippet the placeholder is ordinary cell text: accepted unchanged, it is
        // stored as the name.
        table->setItem(row, 1, new QTableWidgetItem(present ? it->name : QStringLiteral("未設定")));
        table->setItem(row, 2, new QTableWidgetItem(present ? it->text : QString()));
    }

    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    auto *cancel = new QPushButton(QStringLiteral("キャンセル"), &dialog);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // Installing the layout on the dialog makes the dialog the owner of the widgets and nested
    // layout added to it, so none needs deleting here.
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(table);
    layout->addLayout(buttons);

    if (dialog.exec() != QDialog::Accepted)
        return;

    // Leaving the current cell commits a cell editor that is still open (OK pressed by key).
    table->setCurrentItem(nullptr);
    // item() returns null for a cell that holds no item; such a cell reads as empty text.
    const auto cell_text = [table](int row, int column) {
        const QTableWidgetItem *item = table->item(row, column);
        return item ? item->text() : QString();
    };
    for (int row = 0; row < keys.size(); ++row)
        custom_settings[keys[row]] = CustomSnippet{cell_text(row, 1), cell_text(row, 2)};
    // Runs after the map is updated, since the labels are taken from it. value() gives null for a
    // key without an action, and that key is skipped.
    for (const QString &key : keys) {
        if (QAction *action = custom_actions.value(key))
            action->setText(custom_settings.value(key).name);
    }
    save_custom_settings();
    prompts().information(this, QStringLiteral("設定"), QStringLiteral("カスタム設定を保存しました。"));
}

// Failures go to the console only and the map keeps its new values. Assigning by key throws when
// settings_data is, say, a JSON array, which is why it stands inside the try.
void Penwick::save_custom_settings()
{
    try {
        settings_data["custom_settings"] = custom_settings_to_json(custom_settings);
        if (!save_settings_data())
            console::log(QStringLiteral("save_custom_settings"), QStringLiteral("settings.json could not be written"));
    } catch (const std::exception &e) {
        console::log(QStringLiteral("save_custom_settings"), describe(e));
    }
}
