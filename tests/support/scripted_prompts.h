/*
 * Lets a test drive code that talks to the user through UserPrompts. The test fills the two queues
 * before the action, hands the object over (TestEnv does so through a shared pointer), then
 * examines the recorded calls afterwards.
 */
#pragma once
#include "app/user_prompts.h"

#include <QList>
#include <QQueue>
#include <QString>

// Answers the window's questions from queues and records everything that was asked.
class ScriptedPrompts : public UserPrompts
{
public:
    struct Asked
    {
        QString kind;   // "question", "information", "warning", "critical", "about", "open", "save"
        QString title;
        QString text;
    };

    // Answers carry no link to a particular question, so queue them in the order the questions
    // will come up.
    QQueue<QMessageBox::StandardButton> answers;  // for question(); empty -> default_answer
    QMessageBox::StandardButton default_answer = QMessageBox::Cancel;
    // Open and save dialogs share this one queue; when a test triggers both kinds, the names must
    // be queued in the order the dialogs appear.
    QQueue<QString> file_names;                   // for open/save dialogs; empty -> cancelled
    QList<Asked> asked;

    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void critical(QWidget *parent, const QString &title, const QString &text) override;
    void about(QWidget *parent, const QString &title, const QString &rich_text) override;
    QString open_file_name(QWidget *parent, const QString &caption, const QString &dir,
                           const QString &filter) override;
    QString save_file_name(QWidget *parent, const QString &caption, const QString &dir,
                           const QString &filter) override;

    int count(const QString &kind) const;
    const Asked *last(const QString &kind) const;
};
