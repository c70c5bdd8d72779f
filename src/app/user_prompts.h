/*
 * Lets code ask the user without naming a dialog class: the object behind a UserPrompts decides
 * whether a real dialog opens. QtUserPrompts forwards to the static functions of QMessageBox and
 * QFileDialog, except for saving, where it sets up the dialog itself. Its calls return once the
 * user has closed the dialog, so the code after a call can rely on the answer.
 */
#pragma once
#include <QMessageBox>
#include <QString>

class QWidget;

// Everything that asks the user goes through this seam, so tests can answer and read back
// what was asked. Custom dialogs (image drop, settings) are modal widgets and are driven directly.
class UserPrompts
{
public:
    // Virtual, so deleting an implementation through a UserPrompts pointer runs its own
    // destructor.
    virtual ~UserPrompts() = default;

    virtual QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button) = 0;
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void critical(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void about(QWidget *parent, const QString &title, const QString &rich_text) = 0;

    // Empty result: the user cancelled.
    virtual QString open_file_name(QWidget *parent, const QString &caption, const QString &dir,
                                   const QString &filter) = 0;
    virtual QString save_file_name(QWidget *parent, const QString &caption, const QString &dir,
                                   const QString &filter) = 0;
};

class QtUserPrompts : public UserPrompts
{
public:
    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void critical(QWidget *parent, const QString &title, const QString &text) override;
    void about(QWidget *parent, const QString &title, const QString &rich_text) override;
    QString open_file_name(QWidget *parent, const QString &caption, const QString &dir,
                           const QString &filter) override;
    // A dir that is not an existing folder is split: the dialog opens in its parent and offers the
    // last part as the name. An existing folder just sets where the dialog starts.
    QString save_file_name(QWidget *parent, const QString &caption, const QString &dir,
                           const QString &filter) override;
};
