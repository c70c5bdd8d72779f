#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class Penwick;

// Answers the "WordPress投稿" dialog once it is the active modal widget: fills the fields
// (those given), then OK or Cancel. Gives up after about 10 s.
struct PostDialogAnswer
{
    std::optional<QString> title;
    std::optional<QString> categories;
    std::optional<QString> status;
    bool accept = true;
    // Filled in when the dialog was answered.
    bool seen = false;
    QString window_title;
    QStringList initial_values;  // title, categories, status as the dialog offered them
    QStringList progress_texts;  // what the progress box had said by then
};
std::shared_ptr<PostDialogAnswer> answer_post_dialog(PostDialogAnswer answer);

// Puts the blog account into the window's connection settings (in memory only).
void set_blog_account(Penwick &window, const QString &url, const QString &username, const QString &password);

// Each media number the console reported for an upload, in order.
QList<int> uploaded_media_ids(const QStringList &console_lines);
