/*
 * Builds the message box shown after a post and tells whether its browser button was pressed.
 * Title, icon and text follow from whether images were left out and whether there is a link.
 */
#include "blog/post_result.h"

#include <QPushButton>

PostResultBox::PostResultBox(const QString &summary, const QStringList &left_out, const QString &link,
                             QWidget *parent)
    : QMessageBox(parent)
{
    setObjectName(QStringLiteral("wordpress_result"));
    setWindowTitle(title_for(left_out));
    setIcon(left_out.isEmpty() ? QMessageBox::Information : QMessageBox::Warning);
    setTextFormat(Qt::PlainText);
    QString text = summary;
    if (!link.isEmpty())
        text += QStringLiteral("\nURL: %1").arg(link);
    setText(text);
    if (!left_out.isEmpty())
        setInformativeText(QStringLiteral("次の画像は投稿に含まれていません:\n") + left_out.join(QLatin1Char('\n')));
    if (!link.isEmpty()) {
        open_button_ = addButton(QStringLiteral("ブラウザで開く"), QMessageBox::ActionRole);
        open_button_->setObjectName(QStringLiteral("open_link_button"));
    }
    setDefaultButton(addButton(QMessageBox::Ok));
}

bool PostResultBox::open_requested() const
{
    // The null test matters: without a link open_button_ is null, and clickedButton() is null
    // until a button is clicked, so the comparison alone would answer true.
    return open_button_ && clickedButton() == open_button_;
}

QString PostResultBox::title_for(const QStringList &left_out)
{
    return left_out.isEmpty() ? QStringLiteral("投稿完了") : QStringLiteral("投稿完了（一部の画像を除く）");
}
