/*
 * Offers the prompt templates as submenu entries and as an editable table, and turns a picked
 * entry plus the editor's selection into a filled prompt for the run hook. The constructor reads
 * the file once; from then on the list in memory serves the entries, the lookup by name and the
 * edit dialog. Accepting the dialog replaces that list, saves it and rebuilds the submenus that
 * still exist. The dialog changes only its own table, so cancelling leaves list and file as they
 * were.
 */
#include "ai/prompt_template_menus.h"

#include "app/user_prompts.h"
#include "core/console.h"

#include <QAction>
#include <algorithm>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

PromptTemplatesDialog::PromptTemplatesDialog(QWidget *parent, const prompt_templates::List &templates)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("プロンプトテンプレート"));
    setMinimumSize(700, 400);
    setModal(true);
    table_ = new QTableWidget(0, 2, this);
    table_->setObjectName(QStringLiteral("templates_table"));
    table_->setHorizontalHeaderLabels({QStringLiteral("名前"), QStringLiteral("プロンプト（{text} が選択範囲）")});
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    fill(templates);

    const auto button = [this](const QString &text, const QString &name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    QPushButton *add = button(QStringLiteral("追加"), QStringLiteral("add_button"));
    QPushButton *remove = button(QStringLiteral("削除"), QStringLiteral("remove_button"));
    QPushButton *defaults = button(QStringLiteral("初期値に戻す"), QStringLiteral("defaults_button"));
    QPushButton *ok = button(QStringLiteral("OK"), QStringLiteral("ok_button"));
    QPushButton *cancel = button(QStringLiteral("キャンセル"), QStringLiteral("cancel_button"));
    ok->setDefault(true);
    connect(add, &QPushButton::clicked, this, [this] {
        const int row = table_->rowCount();
        table_->insertRow(row);
        table_->setItem(row, 0, new QTableWidgetItem);
        // A new row starts with {text} as its prompt and a blank name; as long as the name stays
        // blank, templates() drops the row.
        table_->setItem(row, 1, new QTableWidgetItem(prompt_templates::placeholder));
        // This also selects the cell, so the remove button pressed next takes the new row.
        table_->setCurrentCell(row, 0);
    });
    // Only a row the user picked goes, never one the table merely points at.
    connect(remove, &QPushButton::clicked, this, [this] {
        const QList<QTableWidgetItem *> picked = table_->selectedItems();
        // One row goes per click, that of the first selected item, even when the selection spans
        // several rows.
        if (!picked.isEmpty())
            table_->removeRow(picked.first()->row());
    });
    // This refills the table only; the stored templates change when the dialog is accepted.
    connect(defaults, &QPushButton::clicked, this, [this] { fill(prompt_templates::defaults()); });
    connect(ok, &QPushButton::clicked, this, [this] {
        // Leaving the current cell commits a cell editor that is still open.
        table_->setCurrentItem(nullptr);
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addWidget(defaults);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(buttons);
}

void PromptTemplatesDialog::fill(const prompt_templates::List &templates)
{
    // The old rows go first, so the defaults button replaces the user's rows instead of appending
    // to them.
    table_->setRowCount(0);
    table_->clearSelection();
    for (const prompt_templates::Template &t : templates) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        table_->setItem(row, 0, new QTableWidgetItem(t.name));
        table_->setItem(row, 1, new QTableWidgetItem(t.prompt));
    }
}

prompt_templates::List PromptTemplatesDialog::templates() const
{
    prompt_templates::List rows;
    for (int row = 0; row < table_->rowCount(); ++row) {
        // A cell that never got an item gives null; it is read as empty text, and the rules below
        // then drop its row.
        const QTableWidgetItem *name = table_->item(row, 0);
        const QTableWidgetItem *prompt = table_->item(row, 1);
        rows.append({name ? name->text() : QString(), prompt ? prompt->text() : QString()});
    }
    // The trip through the JSON form applies the same rules as loading the file, so the menus show
    // now what the next start will show. Rows named "a" and " a " come back as one template, the
    // first.
    return prompt_templates::from_json(prompt_templates::to_json(rows)).value_or(prompt_templates::List());
}

PromptTemplateMenus::PromptTemplateMenus(QWidget *window, QString file_path, Hooks hooks)
    : window_(window), file_path_(std::move(file_path)), hooks_(std::move(hooks))
{
    prompt_templates::FileRead read = prompt_templates::read_file(file_path_);
    // A file that cannot be used is only logged, because read_file hands over the defaults in that
    // case and the menus still get entries.
    if (!read.error.isEmpty())
        console::log(QStringLiteral("templates"),
                     QStringLiteral("テンプレートの読み込みに失敗しました: %1").arg(read.error));
    templates_ = std::move(read.templates);
}

QMenu *PromptTemplateMenus::add_menu(QMenu *menu, QAction *before, const QString &provider)
{
    auto *sub = new QMenu(QStringLiteral("選択範囲に…"), menu);
    sub->setObjectName(QStringLiteral("templates_menu_") + provider);
    menu->insertMenu(before, sub);
    // The list keeps a guarded pointer, which turns null when the submenu is destroyed with its
    // parent menu; edit() depends on that.
    menus_.append({sub, provider});
    rebuild(sub, provider);
    // The entries follow the provider's state each time the submenu opens; editing is always there.
    connect(sub, &QMenu::aboutToShow, this, [this, sub, provider] {
        // Without a provider_ready hook the provider counts as not ready, and its template entries
        // stay disabled.
        const bool ready = hooks_.provider_ready && hooks_.provider_ready(provider);
        for (QAction *a : sub->actions())
            if (a->property("template").isValid())
                a->setEnabled(ready);
    });
    return sub;
}

void PromptTemplateMenus::rebuild(QMenu *menu, const QString &provider)
{
    menu->clear();
    for (const prompt_templates::Template &t : templates_) {
        QAction *a = menu->addAction(t.name);
        // The property marks a template entry for the handler in add_menu; the separator and the
        // edit entry lack it and so keep their state.
        a->setProperty("template", t.name);
        // The entry holds copies of the name and the provider, not a reference into templates_,
        // because edit() replaces that list.
        connect(a, &QAction::triggered, this, [this, name = t.name, provider] { run(name, provider); });
    }
    if (!templates_.isEmpty())
        menu->addSeparator();
    QAction *edit_action = menu->addAction(QStringLiteral("テンプレートを編集..."));
    connect(edit_action, &QAction::triggered, this, &PromptTemplateMenus::edit);
}

void PromptTemplateMenus::run(const QString &name, const QString &provider)
{
    const auto it = std::find_if(templates_.cbegin(), templates_.cend(),
                                 [&](const prompt_templates::Template &t) { return t.name == name; });
    // The name is looked up at the moment of the request, so one that is no longer in the list
    // does nothing.
    if (it == templates_.cend())
        return;
    const QString selection = hooks_.selected_text ? hooks_.selected_text() : QString();
    // A selection of blanks and paragraph breaks alone counts as none, but a usable one is passed
    // on untrimmed. The prompts hook must be set for this warning, while the function hooks may be
    // left empty.
    if (selection.trimmed().isEmpty()) {
        hooks_.prompts->warning(window_, QStringLiteral("エラー"),
                                QStringLiteral("テンプレートを使うテキストを選択してください。"));
        return;
    }
    if (hooks_.run)
        hooks_.run(prompt_templates::fill(it->prompt, selection), it->name, provider);
}

void PromptTemplateMenus::edit()
{
    PromptTemplatesDialog dialog(window_, templates_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The edits take effect before the save, so they stay usable in this run even if writing the
    // file fails.
    templates_ = dialog.templates();
    QString error;
    if (!prompt_templates::write_file(file_path_, templates_, &error)) {
        console::log(QStringLiteral("templates"), QStringLiteral("テンプレートの保存に失敗しました: %1").arg(error));
        hooks_.prompts->warning(window_, QStringLiteral("エラー"),
                                QStringLiteral("テンプレートの保存に失敗しました:\n%1").arg(error));
    }
    for (const auto &[menu, provider] : menus_)
        if (menu)
            rebuild(menu, provider);
}
