#pragma once
#include "blog/post_plan.h"
#include "blog/xmlrpc_client.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// A blog call that did not work: the text is readable and carries no password or address.
class WordPressError : public std::runtime_error
{
public:
    explicit WordPressError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The blog account and its XML-RPC client, for one run of the post command.
class WordPressAuto
{
public:
    static inline const QString placeholder_url = QStringLiteral("<ブログURL>/xmlrpc.php");
    static inline const QString placeholder_id = QStringLiteral("ユーザー名");
    static inline const QString placeholder_password = QStringLiteral("パスワード");

    explicit WordPressAuto(const QString &url = placeholder_url, const QString &id = placeholder_id,
                           const QString &password = placeholder_password);

    QString url;
    QString id;
    QString password;
    QString which = QStringLiteral("draft");
    std::optional<XmlRpcClient> wp;

    // Nothing when the local file does not exist; throws WordPressError when the upload fails.
    std::optional<int> wp_upload_image(const QString &in_image_file_name, const QString &out_image_file_name);
    // Throws WordPressError when the post is not created; returns the new post's id.
    QString wp_auto_post(const QString &title, const QString &content, const QStringList &category,
                         std::optional<int> thumbnail_id = std::nullopt);
    QString markdown_to_html(const QString &markdown_text) const;

    // The same upload, with the media item's address as the blog gave it.
    std::optional<BlogMedia> wp_upload_media(const QString &in_image_file_name, const QString &out_image_file_name);
    // wp.getUsersBlogs: the one cheap call that proves address, user and password.
    XmlRpcResult check_account() const;
    // wp.newPost with a whole content struct; throws WordPressError, returns the new post's id.
    QString wp_new_post(const QVariantMap &content);
    // wp.editPost; the result says whether the post was changed (a fault 404: no such post).
    XmlRpcResult wp_edit_post(const QString &post_id, const QVariantMap &content);
    // wp.getPost, asking only for `fields`.
    XmlRpcResult wp_get_post(const QString &post_id, const QStringList &fields) const;
    // The media item, when it is still on the blog.
    std::optional<BlogMedia> wp_media_item(int media_id) const;

private:
    XmlRpcResult call(const QString &method, const QVariant &payload, std::chrono::milliseconds timeout,
                      qint64 max_reply_bytes) const;
    XmlRpcResult call_with(const QString &method, const QVariantList &params, std::chrono::milliseconds timeout,
                           qint64 max_reply_bytes) const;
};
