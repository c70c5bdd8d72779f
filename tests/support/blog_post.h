#pragma once
#include "blog/post_record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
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
    std::optional<QDateTime> scheduled;
    std::optional<QString> tags;
    std::optional<QString> slug;
    std::optional<QString> excerpt;
    std::optional<bool> inline_images;
    std::optional<bool> update;  // 「既存の投稿を更新」 or 「新規投稿」, when offered
    bool accept = true;
    // Set by the test to end the watch, when no dialog should open (a watch left running would
    // catch the next dialog).
    bool stopped = false;
    // Filled in when the dialog was answered.
    bool seen = false;
    QString window_title;
    QStringList initial_values;  // title, categories, status as the dialog offered them
    QStringList progress_texts;  // what the progress box had said by then
    QString progress_title;
    PostFields initial_fields;   // every field as offered
    bool initial_inline = false;
    bool update_offered = false;
};
std::shared_ptr<PostDialogAnswer> answer_post_dialog(PostDialogAnswer answer);

// Answers the box that ends a post, pressing 「ブラウザで開く」 when asked to. Gives up after
// `timeout`.
struct PostResultAnswer
{
    bool open_link = false;
    // Filled in when the box was answered.
    bool seen = false;
    QString window_title;
    QString text;
    QString left_out;  // the list of images not in the post, as shown
    bool can_open = false;
};
std::shared_ptr<PostResultAnswer> answer_post_result(PostResultAnswer answer = {},
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Puts the blog account into the window's connection settings (in memory only).
void set_blog_account(Penwick &window, const QString &url, const QString &username, const QString &password);

// Each media number the console reported for an upload, in order.
QList<int> uploaded_media_ids(const QStringList &console_lines);
