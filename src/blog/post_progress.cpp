/*
 * Shows one progress box through the stages of sending a post. Each stage sets the bar's range
 * first and then hands its label to show_text, which brings the box up and repaints it before the
 * caller starts its blocking call. The caller must therefore announce a stage before doing its
 * work, and call hide at the end, because the box does not close itself.
 */
#include "blog/post_progress.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>

// The box is owned by dialog_ although it also has a Qt parent, so this object must be destroyed
// before that parent, which would otherwise delete the box too.
PostProgress::PostProgress(QWidget *parent) : dialog_(std::make_unique<QProgressDialog>(parent))
{
    dialog_->setObjectName(QStringLiteral("wordpress_progress"));
    dialog_->setWindowTitle(QStringLiteral("WordPressへ送信中"));
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setCancelButton(nullptr);  // a running call cannot be taken back
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumWidth(360);
    dialog_->hide();
}

// Defined here because unique_ptr needs the complete QProgressDialog type to delete it, and the
// header only declares it.
PostProgress::~PostProgress() = default;

void PostProgress::checking()
{
    dialog_->setRange(0, 0);
    show_text(QStringLiteral("接続を確認中..."));
}

void PostProgress::uploading(int index, int count)
{
    dialog_->setRange(0, count);
    // Counts finished images, not the one in progress: image 1 of 3 shows 0, image 3 shows 2.
    dialog_->setValue(index - 1);
    show_text(QStringLiteral("画像をアップロード中 (%1/%2)").arg(index).arg(count));
}

void PostProgress::posting()
{
    dialog_->setRange(0, 0);  // busy indicator: the post is one call
    show_text(QStringLiteral("投稿中..."));
}

void PostProgress::hide()
{
    dialog_->hide();
}

QString PostProgress::text() const
{
    return dialog_->labelText();
}

void PostProgress::show_text(const QString &text)
{
    dialog_->setLabelText(text);
    if (!dialog_->isVisible())
        dialog_->show();
    // Paint now: the next call blocks until the blog answers.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
