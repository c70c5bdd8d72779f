#pragma once
#include <QDialog>

class QComboBox;
class QLineEdit;

// "WordPress投稿": title, categories and status of the post about to be made. Always starts
// from the same values; nothing is remembered between posts.
class WordPressPostDialog : public QDialog
{
public:
    explicit WordPressPostDialog(QWidget *parent = nullptr);

    QString title_text() const;
    QString category_text() const;
    QString status() const;

private:
    QLineEdit *title_edit_;
    QLineEdit *category_edit_;
    QComboBox *status_combo_;
};
