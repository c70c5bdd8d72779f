#pragma once
#include "ai/prompt_templates.h"

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QTableWidget;
class QWidget;
class UserPrompts;

// Edits the prompt templates: one row per template, its name and its prompt.
class PromptTemplatesDialog : public QDialog
{
    Q_OBJECT
public:
    PromptTemplatesDialog(QWidget *parent, const prompt_templates::List &templates);
    // The rows as the rules of the file read them (blank rows and repeated names dropped).
    prompt_templates::List templates() const;

private:
    void fill(const prompt_templates::List &templates);
    QTableWidget *table_ = nullptr;
};

// The "選択範囲に…" submenus of the AI menus and the templates behind them, owned by the window.
class PromptTemplateMenus : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        UserPrompts *prompts = nullptr;
        // The editor's selection as QTextCursor::selectedText gives it.
        std::function<QString()> selected_text;
        // Whether the provider's request entries are enabled now.
        std::function<bool(const QString &provider)> provider_ready;
        // Opens the AI dialog for the provider and sends the filled prompt at once.
        std::function<void(const QString &prompt, const QString &template_name, const QString &provider)> run;
    };

    PromptTemplateMenus(QWidget *window, QString file_path, Hooks hooks);

    // Adds the submenu to `menu` before `before` (at the end when null) for requests to `provider`.
    QMenu *add_menu(QMenu *menu, QAction *before, const QString &provider);

    const prompt_templates::List &templates() const { return templates_; }
    void run(const QString &name, const QString &provider);
    // The edit dialog; on OK the templates are saved and the menus rebuilt.
    void edit();

private:
    void rebuild(QMenu *menu, const QString &provider);

    QPointer<QWidget> window_;
    QString file_path_;
    Hooks hooks_;
    prompt_templates::List templates_;
    QList<QPair<QPointer<QMenu>, QString>> menus_;
};
