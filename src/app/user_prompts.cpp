#include "app/user_prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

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
    // As QFileDialog::getSaveFileName, but a suggested name with double quotes stays one name:
    // Qt's own dialog reads quotes in its name field as a list ("a" "b"), so accepting
    // `it's "q".md` would have saved to `q`. A save dialog takes one name, so the field's text is
    // taken as it stands. A platform dialog has no such field and answers correctly itself.
    const QFileInfo suggested(dir);
    const bool names_a_file = !dir.isEmpty() && !suggested.isDir();
    QFileDialog dialog(parent, caption, names_a_file ? suggested.absolutePath() : dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (names_a_file)
        dialog.selectFile(suggested.fileName());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const auto *name_field = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (name_field && name_field->text().contains(QLatin1Char('"')))
        return QDir::cleanPath(dialog.directory().absoluteFilePath(name_field->text()));
    return dialog.selectedFiles().value(0);
}
