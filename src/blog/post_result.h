#pragma once
#include <QMessageBox>
#include <QStringList>

class QPushButton;

// The box that ends a post: 「投稿完了」 when everything went, 「投稿完了（一部の画像を除く）」
// with the list of what did not, and the post's address with a button that opens it.
class PostResultBox : public QMessageBox
{
    Q_OBJECT

public:
    // `summary`: what was posted; `left_out`: one line per image not in the post.
    PostResultBox(const QString &summary, const QStringList &left_out, const QString &link, QWidget *parent = nullptr);

    // After exec(): whether the writer asked to see the post in the browser.
    bool open_requested() const;

    static QString title_for(const QStringList &left_out);

private:
    QPushButton *open_button_ = nullptr;
};
