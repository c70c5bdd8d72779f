#include "app/user_prompts.h"

#include <QFileDialog>

QMessageBox::StandardButton QtUserPrompts::question(QWidget *parent, const QString &title, const QString &text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton default_button)
{
    return QMessageBox::question(parent, title, text, buttons, default_button);
}

void QtUserPrompts::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text);
}

void QtUserPrompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text);
}

void QtUserPrompts::critical(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::critical(parent, title, text);
}

void QtUserPrompts::about(QWidget *parent, const QString &title, const QString &rich_text)
{
    QMessageBox::about(parent, title, rich_text);
}

QString QtUserPrompts::open_file_name(QWidget *parent, const QString &caption, const QString &dir,
                                      const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtUserPrompts::save_file_name(QWidget *parent, const QString &caption, const QString &dir,
                                      const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}
