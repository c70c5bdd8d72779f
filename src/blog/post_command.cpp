/*
 * Takes a document from the editor to a post on the blog, one blocking step after another. The
 * account check comes first, then the search for the earlier post, the image uploads, the dialog,
 * and the create or edit call. A record of post id, link and uploaded images runs through these
 * steps and is written to blog_posts.json after the uploads and again after the post. Cancelling
 * returns early, and errors thrown on the way end in the one catch block.
 */
#include "blog/post_command.h"

#include "core/console.h"
#include "core/json_text.h"
#include "core/mask_secrets.h"
#include "app/user_prompts.h"
#include "blog/account_check.h"
#include "blog/post_dialog.h"
#include "blog/post_plan.h"
#include "blog/post_progress.h"
#include "blog/post_record.h"
#include "blog/post_result.h"
#include "blog/wordpress_auto.h"

#include <QDir>
#include <exception>

namespace {

// WordPress's fault for a post id it does not have.
constexpr int fault_no_such_post = 404;

const QString tag = QStringLiteral("WordPress");

// The post record of this document on this blog, kept in the book as it changes.
class Remembered
{
public:
    // The book is read whenever there is a settings folder, even for an untitled document, because
    // it also holds the inline-image choice. A document not yet posted to this blog starts with an
    // empty record.
    Remembered(const PostCommandInput &input)
        : active_(!input.document_path.isEmpty() && !input.settings_dir.isEmpty()),
          document_(input.document_path),
          blog_(input.account.url)
    {
        if (!input.settings_dir.isEmpty())
            book_ = BlogPostBook::read(QDir(input.settings_dir).filePath(QStringLiteral("blog_posts.json")));
        if (active_)
            record_ = book_.record(document_, blog_).value_or(BlogPostRecord{});
    }

    bool active() const { return active_; }
    BlogPostBook &book() { return book_; }
    // A reference to the working copy: changes made through it reach the book only in save().
    BlogPostRecord &record() { return record_; }
    std::optional<PostFields> fields() const { return active_ ? book_.fields(document_) : std::nullopt; }

    void save(const std::optional<PostFields> &fields = std::nullopt)
    {
        // Being inactive is not enough to stop: a book that has a file is still written, which
        // keeps the inline-image choice made with an untitled document.
        if (!active_ && book_.file().isEmpty())
            return;
        if (active_) {
            book_.set_record(document_, blog_, record_);
            if (fields)
                book_.set_fields(document_, *fields);
        }
        // A failed write is logged and not thrown, since by then images or the post may already be
        // on the blog.
        QString error;
        if (!book_.write(&error))
            console::log(tag, QStringLiteral("blog_posts.json could not be written: %1").arg(error));
    }

private:
    bool active_;
    QString document_;
    QString blog_;
    BlogPostBook book_;
    BlogPostRecord record_;
};

QString masked(const QString &text, const WordPressAccount &account)
{
    return mask_secrets(text, {account.password});
}

// Whether the remembered post is still on the blog. Throws when the blog cannot say.
bool post_still_there(const WordPressAuto &blog, const QString &post_id)
{
    const XmlRpcResult got = blog.wp_get_post(post_id, {QStringLiteral("post_status")});
    // A post in the trash still answers normally, so its status has to be looked at; it counts as
    // gone.
    if (got.ok())
        return got.value.toMap().value(QStringLiteral("post_status")).toString() != QLatin1String("trash");
    if (got.is_fault && got.fault_code == fault_no_such_post)
        return false;
    // Other failures say nothing about the post. Taking them for "gone" would offer a second post
    // beside one that may still exist.
    throw WordPressError(got.error);
}

bool offer_new_post(const PostCommandInput &input, const QString &post_id)
{
    return input.prompts->question(
               input.parent, QStringLiteral("投稿が見つかりません"),
               QStringLiteral("以前この文書から作った投稿（ID: %1）がブログにありません。削除された可能性があります。\n"
                              "新規投稿として投稿しますか？")
                   .arg(post_id),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

QString post_link(const WordPressAuto &blog, const QString &post_id)
{
    const XmlRpcResult got = blog.wp_get_post(post_id, {QStringLiteral("link")});
    // The post already exists when this is asked, so a failure gives an empty link; throwing would
    // tell the user that posting had failed.
    if (!got.ok()) {
        console::log(tag, QStringLiteral("投稿のURLを取得できませんでした: %1").arg(got.error));
        return {};
    }
    return got.value.toMap().value(QStringLiteral("link")).toString();
}

} // namespace

WordPressAccount wordpress_account(const Json &secret_data)
{
    const auto field = [&secret_data](const char *key) {
        // Because of the trimming, a value made of spaces alone counts as missing in complete().
        return text_member(secret_data, "wordpress_settings", key).trimmed();
    };
    return WordPressAccount{field("username"), field("password"), field("url")};
}

void run_post_command(const PostCommandInput &input)
{
    UserPrompts &prompts = *input.prompts;
    if (!input.account.complete()) {
        prompts.warning(input.parent, QStringLiteral("設定エラー"),
                        QStringLiteral("WordPress設定が完了していません。\n設定 → WordPress から設定してください。"));
        return;
    }
    // The trimmed text is also what gets posted, so blank lines around the document are dropped.
    const QString text = input.text.trimmed();
    if (text.isEmpty()) {
        prompts.warning(input.parent, QStringLiteral("エラー"), QStringLiteral("投稿する内容がありません。"));
        return;
    }

    try {
        const WordPressAccount &account = input.account;
        WordPressAuto blog(account.url, account.username, account.password);
        // Without a client, for_address is called here for the reason it gives, which becomes the
        // text of the error.
        if (!blog.wp) {
            QString error;
            blog.wp = XmlRpcClient::for_address(account.url, &error);
            if (!blog.wp)
                throw WordPressError(error);
        }

        // Nothing is sent before the account is known to work.
        PostProgress progress(input.parent);
        progress.checking();
        const XmlRpcResult check = blog.check_account();
        if (const QString problem = account_problem(check); !problem.isEmpty()) {
            progress.hide();
            // An answer can be ok and still be a problem when it is not a list, so that case gets
            // a detail text of its own. The password is masked before the detail reaches the
            // console or the user.
            const QString detail = masked(check.ok() ? QStringLiteral("wp.getUsersBlogs gave no list of blogs") : check.error,
                                          account);
            console::log(tag, QStringLiteral("接続確認エラー: %1").arg(detail));
            prompts.warning(input.parent, QStringLiteral("エラー"),
                            QStringLiteral("WordPressに接続できません。\n%1\n\n詳細: %2").arg(problem, detail));
            return;
        }

        Remembered remembered(input);
        // A reference into remembered: what the steps below write to it is what save() stores.
        BlogPostRecord &record = remembered.record();
        if (!record.post_id.isEmpty() && !post_still_there(blog, record.post_id)) {
            progress.hide();
            console::log(tag, QStringLiteral("以前の投稿がブログにありません: post_id: %1").arg(record.post_id));
            if (!offer_new_post(input, record.post_id))
                return;
            // The media entries stay, so images still in the library can be used again. The empty
            // id keeps the dialog from offering an update.
            record.post_id.clear();
            record.link.clear();
        }

        const PostPlan plan = plan_post(text, input.base_dir);
        ImageUploadHooks hooks;
        hooks.upload = [&blog](const QString &path, const QString &name) { return blog.wp_upload_media(path, name); };
        // Looks an image up by the hash of the record. A match is still checked on the blog, as
        // the record cannot know what was deleted there.
        hooks.known = [&blog, &record](const QString &hash) -> std::optional<BlogMedia> {
            const auto it = record.media.constFind(hash);
            if (it == record.media.cend())
                return std::nullopt;
            // Deleted from the media library meanwhile: sent again.
            return blog.wp_media_item(it->id);
        };
        hooks.remember = [&record](const QString &hash, const BlogMedia &media) { record.media.insert(hash, media); };
        hooks.progress = [&progress](int index, int count) { progress.uploading(index, count); };
        const UploadReport report = upload_post_images(plan.images, hooks);
        progress.hide();
        if (remembered.active() && !plan.images.isEmpty())
            remembered.save();  // what went up is not sent again, even when the post is not made

        WordPressPostDialog dialog(input.parent);
        if (const std::optional<PostFields> last = remembered.fields())
            dialog.set_fields(*last);
        // This choice is kept in the book and not in PostFields, so it also reaches documents that
        // have no saved fields.
        dialog.set_inline_images(remembered.book().inline_images());
        if (!record.post_id.isEmpty())
            dialog.offer_update(record.post_id);
        // Cancelling here leaves the uploaded images on the blog; for a remembered document the
        // save above has already noted them.
        if (dialog.exec() != QDialog::Accepted)
            return;
        const PostFields fields = dialog.fields();
        PostChoice choice = post_choice(fields.title, fields.categories, fields.status);
        choice.tags = split_categories(fields.tags);
        choice.slug = fields.slug.trimmed();
        choice.excerpt = fields.excerpt.trimmed();
        choice.scheduled = fields.scheduled;
        const bool inline_images = dialog.inline_images();
        // This changes the book in memory; it is written by the save after the post has gone
        // through.
        remembered.book().set_inline_images(inline_images);

        const QString html = blog.markdown_to_html(inline_images ? inline_image_markdown(plan.text, report) : plan.markdown);
        blog.which = choice.status;
        progress.posting();
        // Stays false when no update was offered, when the user chose a new post, and when the
        // edit finds the old post gone. All three then share the creation step below.
        bool updated = false;
        if (dialog.update_existing()) {
            const XmlRpcResult edit = blog.wp_edit_post(record.post_id, post_content_struct(choice, html, report.featured, true));
            if (edit.ok()) {
                updated = true;
            } else if (edit.is_fault && edit.fault_code == fault_no_such_post) {
                // Deleted while the dialog was open.
                progress.hide();
                if (!offer_new_post(input, record.post_id))
                    return;
                progress.posting();
            } else {
                throw WordPressError(edit.error);
            }
        }
        if (!updated) {
            // The new id replaces the old one in the record, so the next run offers to update this
            // post.
            record.post_id = blog.wp_new_post(post_content_struct(choice, html, report.featured, false));
            console::log(tag, QStringLiteral("投稿しました: post_id: %1").arg(record.post_id));
        } else {
            console::log(tag, QStringLiteral("投稿を更新しました: post_id: %1").arg(record.post_id));
        }
        // Asked after an edit too, because a changed slug can change the address.
        record.link = post_link(blog, record.post_id);
        progress.hide();
        // The fields are stored only now, after success, and fill the dialog the next time this
        // document is posted.
        remembered.save(fields);

        QString summary = (updated ? QStringLiteral("WordPressの投稿を更新しました。") : QStringLiteral("WordPressに投稿しました。"))
            + QStringLiteral("\nタイトル: %1\nステータス: %2").arg(choice.title, choice.status);
        if (choice.status == QLatin1String(scheduled_status))
            summary += QStringLiteral("\n公開予定: %1").arg(choice.scheduled.toString(QStringLiteral("yyyy/MM/dd HH:mm")));
        // Depends on the choice made in the dialog, so it cannot be worked out right after the
        // uploads.
        const QStringList left_out = report.left_out(inline_images);
        PostResultBox box(summary, left_out, record.link, input.parent);
        box.exec();
        // The browser is tried only when the user asked for it and a handler was given. A failure
        // is just logged, as the post itself is done.
        if (box.open_requested() && input.open_url && !input.open_url(QUrl(record.link)))
            console::log(tag, QStringLiteral("ブラウザで開けませんでした: %1").arg(record.link));
    } catch (const std::exception &e) {
        // Leaving the try block has already destroyed the progress display, so there is nothing to
        // hide before the warning.
        const QString error = QString::fromUtf8(e.what());
        console::log(tag, QStringLiteral("投稿エラー: %1").arg(error));
        prompts.warning(input.parent, QStringLiteral("エラー"),
                        QStringLiteral("WordPressへの投稿に失敗しました:\n%1").arg(error));
    }
}
