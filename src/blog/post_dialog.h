#pragma once
#include "blog/post_record.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QWidget;

// "WordPress投稿": title, categories and status of the post about to be made, then the schedule,
// tags, slug, excerpt, whether images stay in the text, and, for a document that has a post on
// this blog, whether to update it or make a new one. Starts from the values it is given.
class WordPressPostDialog : public QDialog
{
    Q_OBJECT

public:
    explicit WordPressPostDialog(QWidget *parent = nullptr);

    void set_fields(const PostFields &fields);
    PostFields fields() const;
    void set_inline_images(bool on);
    bool inline_images() const;
    // Offers 「既存の投稿を更新」 (chosen) and 「新規投稿」.
    void offer_update(const QString &post_id);
    bool update_existing() const;

    QString title_text() const;
    QString category_text() const;
    QString status() const;

    void accept() override;

private:
    void status_changed();

    QLineEdit *title_edit_;
    QLineEdit *category_edit_;
    QComboBox *status_combo_;
    QLabel *status_meaning_;
    QDateTimeEdit *schedule_edit_;
    QLineEdit *tags_edit_;
    QLineEdit *slug_edit_;
    QPlainTextEdit *excerpt_edit_;
    QCheckBox *inline_check_;
    QWidget *target_box_;
    QRadioButton *update_radio_;
    QRadioButton *new_radio_;
    QLabel *problem_label_;
    bool update_offered_ = false;
};
