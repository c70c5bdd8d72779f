#include "blog/post_command.h"

#include "app/console.h"
#include "app/user_prompts.h"
#include "blog/post_dialog.h"
#include "blog/post_plan.h"
#include "blog/post_progress.h"
#include "blog/wordpress_auto.h"

#include <exception>

namespace {

QString text_field(const Json &section, const char *key)
{
    if (!section.is_object())
        return {};
    const auto it = section.find(key);
    if (it == section.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

} // namespace

WordPressAccount wordpress_account(const Json &secret_data)
{
    const Json empty = Json::object();
    const Json &section = secret_data.is_object() && secret_data.contains("wordpress_settings")
        ? secret_data["wordpress_settings"]
        : empty;
    return WordPressAccount{text_field(section, "username"), text_field(section, "password"), text_field(section, "url")};
}

void run_post_command(const PostCommandInput &input)
{
    UserPrompts &prompts = *input.prompts;
    if (!input.account.complete()) {
        prompts.warning(input.parent, QStringLiteral("設定エラー"),
                        QStringLiteral("WordPress設定が完了していません。\n設定 → WordPress から設定してください。"));
        return;
    }
    const QString text = input.text.trimmed();
    if (text.isEmpty()) {
        prompts.warning(input.parent, QStringLiteral("エラー"), QStringLiteral("投稿する内容がありません。"));
        return;
    }

    try {
        const WordPressAccount &account = input.account;
        WordPressAuto blog(account.url, account.username, account.password);
        if (!blog.wp) {
            QString error;
            blog.wp = XmlRpcClient::for_address(account.url, &error);
            if (!blog.wp)
                throw WordPressError(error);
        }

        PostProgress progress(input.parent);
        const PostPlan plan = plan_post(text, input.base_dir);
        const std::optional<int> featured = upload_post_images(
            plan.images,
            [&blog](const QString &path, const QString &name) { return blog.wp_upload_image(path, name); },
            [&progress](int index, int count) { progress.uploading(index, count); });
        progress.hide();
        const QString html = blog.markdown_to_html(plan.markdown);

        WordPressPostDialog dialog(input.parent);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const PostChoice choice = post_choice(dialog.title_text(), dialog.category_text(), dialog.status());

        blog.which = choice.status;
        progress.posting();
        blog.wp_auto_post(choice.title, html, choice.categories, featured);
        progress.hide();
        prompts.information(input.parent, QStringLiteral("投稿完了"),
                            QStringLiteral("WordPressに投稿しました。\nタイトル: %1\nステータス: %2")
                                .arg(choice.title, choice.status));
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        console::log(QStringLiteral("WordPress"), QStringLiteral("投稿エラー: %1").arg(error));
        prompts.warning(input.parent, QStringLiteral("エラー"),
                        QStringLiteral("WordPressへの投稿に失敗しました:\n%1").arg(error));
    }
}
