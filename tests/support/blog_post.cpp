/*
 * Prepares answers to the posting dialog and to the result box before the code under test opens
 * them. Each answer function moves the test's wishes into a shared struct, which its callbacks
 * fill with what was shown before they close the window, so the test reads the outcome from the
 * pointer it got back. The callbacks run from the event loop, so the answer has to be arranged
 * before the action that opens the window. The remaining helpers write the account into the
 * window's settings and read media numbers out of console lines.
 */
#include "support/blog_post.h"

#include "app/penwick.h"
#include "blog/post_dialog.h"
#include "blog/post_result.h"
#include "support/modal_driver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

std::shared_ptr<PostDialogAnswer> answer_post_dialog(PostDialogAnswer answer)
{
    // The callbacks run after this function has returned, so they hold the struct by shared
    // pointer; the test sets `stopped` through the same object.
    auto shared = std::make_shared<PostDialogAnswer>(std::move(answer));
    // What the progress box says before the dialog opens (the account check), until the dialog
    // has been answered. Owned by the application, so a watch still running when the last test
    // ends is freed.
    auto *progress_watch = new QTimer(qApp);
    progress_watch->setInterval(10);
    // At one tick per 10 ms, 1000 tries make about 10 s, the same limit as when_modal gets below.
    auto tries = std::make_shared<int>(0);
    QObject::connect(progress_watch, &QTimer::timeout, progress_watch, [progress_watch, shared, tries] {
        if (shared->stopped || shared->seen || ++*tries > 1000) {
            progress_watch->stop();
            progress_watch->deleteLater();
            return;
        }
        // Polling sees the same label many times, so a text is added only when it differs from the
        // last one: A, A, B, A is kept as A, B, A. A label shown for less than a tick can be
        // missed.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *progress = qobject_cast<QProgressDialog *>(w); progress && progress->isVisible())
                if (shared->progress_texts.isEmpty() || shared->progress_texts.last() != progress->labelText()) {
                    shared->progress_texts << progress->labelText();
                    shared->progress_title = progress->windowTitle();
                }
    });
    progress_watch->start();
    when_modal<WordPressPostDialog>(
        [shared](WordPressPostDialog *dialog) {
            auto *title = dialog->findChild<QLineEdit *>(QStringLiteral("title_edit"));
            auto *categories = dialog->findChild<QLineEdit *>(QStringLiteral("category_edit"));
            auto *status = dialog->findChild<QComboBox *>(QStringLiteral("status_combo"));
            // Also ends the progress watch at its next tick.
            shared->seen = true;
            shared->window_title = dialog->windowTitle();
            // The offered values must be read before the assignments below overwrite them.
            shared->initial_values = {title->text(), categories->text(), status->currentText()};
            shared->initial_fields = dialog->fields();
            // Takes the date straight from the editor, replacing whatever fields() gave for it.
            shared->initial_fields.scheduled = dialog->findChild<QDateTimeEdit *>(QStringLiteral("schedule_edit"))->dateTime();
            shared->initial_inline = dialog->inline_images();
            // isVisibleTo asks whether the button itself is hidden within the dialog, whether or
            // not the dialog is on screen.
            shared->update_offered = dialog->findChild<QRadioButton *>(QStringLiteral("update_radio"))->isVisibleTo(dialog);
            if (shared->title)
                title->setText(*shared->title);
            if (shared->categories)
                categories->setText(*shared->categories);
            if (shared->status)
                status->setCurrentText(*shared->status);
            if (shared->scheduled)
                dialog->findChild<QDateTimeEdit *>(QStringLiteral("schedule_edit"))->setDateTime(*shared->scheduled);
            if (shared->tags)
                dialog->findChild<QLineEdit *>(QStringLiteral("tags_edit"))->setText(*shared->tags);
            if (shared->slug)
                dialog->findChild<QLineEdit *>(QStringLiteral("slug_edit"))->setText(*shared->slug);
            if (shared->excerpt)
                dialog->findChild<QPlainTextEdit *>(QStringLiteral("excerpt_edit"))->setPlainText(*shared->excerpt);
            if (shared->inline_images)
                dialog->findChild<QCheckBox *>(QStringLiteral("inline_check"))->setChecked(*shared->inline_images);
            // Three cases: unset leaves the dialog's own choice, true picks the update button,
            // false the new-post button.
            if (shared->update)
                dialog->findChild<QRadioButton *>(*shared->update ? QStringLiteral("update_radio") : QStringLiteral("new_radio"))
                    ->setChecked(true);
            // The click comes last because it ends the dialog; fields set after it would not
            // count.
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            buttons->button(shared->accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        },
        [shared](WordPressPostDialog *) { return !shared->stopped; }, std::chrono::seconds(10));
    return shared;
}

std::shared_ptr<PostResultAnswer> answer_post_result(PostResultAnswer answer, std::chrono::milliseconds timeout)
{
    auto shared = std::make_shared<PostResultAnswer>(std::move(answer));
    when_modal<PostResultBox>(
        [shared](PostResultBox *box) {
            shared->seen = true;
            shared->window_title = box->windowTitle();
            shared->text = box->text();
            shared->left_out = box->informativeText();
            auto *open = box->findChild<QPushButton *>(QStringLiteral("open_link_button"));
            shared->can_open = open != nullptr;
            // When opening was asked for but the button is missing, OK is pressed instead, so the
            // box still closes and the test sees can_open false.
            if (shared->open_link && open)
                open->click();
            else
                box->button(QMessageBox::Ok)->click();
        },
        timeout);
    return shared;
}

void set_blog_account(Penwick &window, const QString &url, const QString &username, const QString &password)
{
    // Replaces the whole section, so other keys it held are gone.
    window.secret_data["wordpress_settings"] = {{"username", username.toStdString()},
                                                {"password", password.toStdString()},
                                                {"url", url.toStdString()}};
}

QList<int> uploaded_media_ids(const QStringList &console_lines)
{
    // Anchored at both ends, so other console lines are skipped. The greedy `.*` runs to the last
    // arrow, so a file name holding " -> " does no harm: a line ending in "-> media_id: 42" gives
    // 42.
    static const QRegularExpression uploaded(QStringLiteral("^\\[WordPress\\] 画像をアップロードしました: .* -> media_id: (\\d+)$"));
    QList<int> ids;
    for (const QString &line : console_lines)
        if (const auto m = uploaded.match(line); m.hasMatch())
            ids << m.captured(1).toInt();
    return ids;
}
