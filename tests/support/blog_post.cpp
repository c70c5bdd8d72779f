#include "support/blog_post.h"

#include "app/penwick.h"
#include "blog/post_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

std::shared_ptr<PostDialogAnswer> answer_post_dialog(PostDialogAnswer answer)
{
    auto shared = std::make_shared<PostDialogAnswer>(std::move(answer));
    // Owned by the application, so a poll still waiting when the last test ends is freed.
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, shared, tries] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *progress = qobject_cast<QProgressDialog *>(w); progress && progress->isVisible())
                if (shared->progress_texts.isEmpty() || shared->progress_texts.last() != progress->labelText())
                    shared->progress_texts << progress->labelText();
        auto *dialog = dynamic_cast<WordPressPostDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (++*tries > 1000) {
                poll->stop();
                poll->deleteLater();
            }
            return;
        }
        poll->stop();
        poll->deleteLater();
        auto *title = dialog->findChild<QLineEdit *>(QStringLiteral("title_edit"));
        auto *categories = dialog->findChild<QLineEdit *>(QStringLiteral("category_edit"));
        auto *status = dialog->findChild<QComboBox *>(QStringLiteral("status_combo"));
        shared->seen = true;
        shared->window_title = dialog->windowTitle();
        shared->initial_values = {title->text(), categories->text(), status->currentText()};
        if (shared->title)
            title->setText(*shared->title);
        if (shared->categories)
            categories->setText(*shared->categories);
        if (shared->status)
            status->setCurrentText(*shared->status);
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        buttons->button(shared->accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    poll->start();
    return shared;
}

void set_blog_account(Penwick &window, const QString &url, const QString &username, const QString &password)
{
    window.secret_data["wordpress_settings"] = {{"username", username.toStdString()},
                                                {"password", password.toStdString()},
                                                {"url", url.toStdString()}};
}

QList<int> uploaded_media_ids(const QStringList &console_lines)
{
    static const QRegularExpression uploaded(QStringLiteral("^\\[WordPress\\] 画像をアップロードしました: .* -> media_id: (\\d+)$"));
    QList<int> ids;
    for (const QString &line : console_lines)
        if (const auto m = uploaded.match(line); m.hasMatch())
            ids << m.captured(1).toInt();
    return ids;
}
