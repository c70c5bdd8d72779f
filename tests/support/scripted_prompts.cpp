/*
 * Replaces message boxes and file dialogs with calls that return at once: each is logged in asked,
 * and those that need a result take it from a queue filled beforehand.
 */
#include "support/scripted_prompts.h"

QMessageBox::StandardButton ScriptedPrompts::question(QWidget *, const QString &title, const QString &text,
                                                      QMessageBox::StandardButtons, QMessageBox::StandardButton)
{
    asked.append({QStringLiteral("question"), title, text});
    // The offered buttons are not looked at, so a queued answer need not be among them.
    return answers.isEmpty() ? default_answer : answers.dequeue();
}

void ScriptedPrompts::information(QWidget *, const QString &title, const QString &text)
{
    asked.append({QStringLiteral("information"), title, text});
}

void ScriptedPrompts::warning(QWidget *, const QString &title, const QString &text)
{
    asked.append({QStringLiteral("warning"), title, text});
}

void ScriptedPrompts::critical(QWidget *, const QString &title, const QString &text)
{
    asked.append({QStringLiteral("critical"), title, text});
}

void ScriptedPrompts::about(QWidget *, const QString &title, const QString &rich_text)
{
    asked.append({QStringLiteral("about"), title, rich_text});
}

QString ScriptedPrompts::open_file_name(QWidget *, const QString &caption, const QString &dir, const QString &)
{
    asked.append({QStringLiteral("open"), caption, dir});
    // An empty name is what a cancelled file dialog returns. Open and save draw from one queue, so
    // names must be queued in call order.
    return file_names.isEmpty() ? QString() : file_names.dequeue();
}

QString ScriptedPrompts::save_file_name(QWidget *, const QString &caption, const QString &dir, const QString &)
{
    asked.append({QStringLiteral("save"), caption, dir});
    return file_names.isEmpty() ? QString() : file_names.dequeue();
}

int ScriptedPrompts::count(const QString &kind) const
{
    int n = 0;
    for (const Asked &a : asked)
        n += a.kind == kind;
    return n;
}

const ScriptedPrompts::Asked *ScriptedPrompts::last(const QString &kind) const
{
    // Searches from the newest entry back. The pointer refers into asked, so a later prompt may
    // invalidate it.
    for (qsizetype i = asked.size() - 1; i >= 0; --i) {
        if (asked[i].kind == kind)
            return &asked[i];
    }
    return nullptr;
}
