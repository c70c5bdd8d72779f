/*
 * Speaks to one blog account over XML-RPC: uploads media, creates, edits and reads posts, and
 * checks the login. Requests run through call_with, which needs the client set up by the
 * constructor and masks the password in the error text; call is a shorthand for methods whose
 * parameters are blog id, user, password and one payload. Uploads and new posts turn a failed
 * result into a WordPressError, while editing, reading and the account check hand the result back
 * for the caller to inspect.
 */
#include "blog/wordpress_auto.h"

#include "core/console.h"
#include "core/mask_secrets.h"
#include "blog/blog_constants.h"
#include "blog/post_plan.h"
#include "preview/markdown_converter.h"

#include <QFile>
#include <QFileInfo>

WordPressAuto::WordPressAuto(const QString &url, const QString &id, const QString &password)
    : url(url), id(id), password(password)
{
    // With placeholder settings wp stays empty and nothing is printed. The object can still
    // convert Markdown; the first blog call is what throws.
    if (url.isEmpty() || url == placeholder_url || id == placeholder_id)
        return;
    QString error;
    wp = XmlRpcClient::for_address(url, &error);
    if (!wp)
        console::line(QStringLiteral("Warning: Could not initialize WordPress client: %1").arg(error));
}

XmlRpcResult WordPressAuto::call(const QString &method, const QVariant &payload,
                                 std::chrono::milliseconds timeout, qint64 max_reply_bytes) const
{
    return call_with(method, {blog::blog_id, id, password, payload}, timeout, max_reply_bytes);
}

XmlRpcResult WordPressAuto::call_with(const QString &method, const QVariantList &params,
                                      std::chrono::milliseconds timeout, qint64 max_reply_bytes) const
{
    // This throws even for the methods that otherwise report failure through their result, so
    // their callers need a handler too when wp may be empty.
    if (!wp)
        throw WordPressError(QStringLiteral("No connection to the blog has been set up"));
    // The password goes into the XML-RPC body and nowhere else; a server quoting it back in a
    // fault or an error page does not get it shown.
    XmlRpcResult result = wp->call(method, params, timeout, max_reply_bytes);
    result.error = mask_secrets(result.error, {password});
    return result;
}

std::optional<int> WordPressAuto::wp_upload_image(const QString &in_image_file_name, const QString &out_image_file_name)
{
    const std::optional<BlogMedia> media = wp_upload_media(in_image_file_name, out_image_file_name);
    if (!media)
        return std::nullopt;
    return media->id;
}

std::optional<BlogMedia> WordPressAuto::wp_upload_media(const QString &in_image_file_name,
                                                        const QString &out_image_file_name)
{
    // The last path segment, used in the console lines only: "img/a.png" gives "a.png". The blog
    // is sent out_image_file_name instead.
    const QString name = in_image_file_name.section(QLatin1Char('/'), -1);
    const QFileInfo info(in_image_file_name);
    // A missing file is an ordinary outcome, reported as nullopt so that a caller can go on with
    // the next image; the later failures throw.
    if (!info.exists()) {
        console::line(name + QStringLiteral(" NO IMAGE"));
        return std::nullopt;
    }
    // A pipe or device would block the window on reading.
    if (!info.isFile())
        throw WordPressError(QStringLiteral("Not a regular file"));
    QFile file(in_image_file_name);
    if (!file.open(QIODevice::ReadOnly))
        throw WordPressError(QStringLiteral("The file cannot be read: %1").arg(file.errorString()));
    const QByteArray bits = file.readAll();
    // readAll() returns whatever it got before a failure, so without this test a half-read image
    // would be uploaded as if it were whole.
    if (file.error() != QFileDevice::NoError)
        throw WordPressError(QStringLiteral("The file cannot be read: %1").arg(file.errorString()));

    // The bytes stay a QByteArray because write_value picks the XML type from the variant's type,
    // and this one becomes <base64>.
    const QVariantMap upload{{QStringLiteral("name"), out_image_file_name},
                             {QStringLiteral("type"), image_media_type(in_image_file_name)},
                             {QStringLiteral("overwrite"), true},
                             {QStringLiteral("bits"), bits}};
    const XmlRpcResult result = call(QStringLiteral("wp.uploadFile"), upload, blog::upload_timeout(bits.size()),
                                     blog::max_upload_answer_bytes);
    if (!result.ok())
        throw WordPressError(result.error);
    bool ok = false;
    const QVariantMap answer = result.value.toMap();
    // Going through a string accepts the id both as 42 and as "42". An answer that is no struct
    // gives an empty map, hence an empty string, and ok stays false.
    const int media_id = answer.value(QStringLiteral("id")).toString().toInt(&ok);
    if (!ok)
        throw WordPressError(QStringLiteral("The blog's answer to the upload holds no media id"));
    console::line(QStringLiteral("%1 Upload Success : id=%2").arg(name).arg(media_id));
    return BlogMedia{media_id, answer.value(QStringLiteral("url")).toString()};
}

QString WordPressAuto::wp_auto_post(const QString &title, const QString &content, const QStringList &category,
                                    std::optional<int> thumbnail_id)
{
    // The status comes from the public field which, "draft" unless the caller changed it before
    // this call.
    PostChoice choice;
    choice.status = which;
    choice.title = title;
    choice.categories = category;
    return wp_new_post(post_content_struct(choice, content, thumbnail_id, false));
}

QString WordPressAuto::wp_new_post(const QVariantMap &content)
{
    const XmlRpcResult result = call(QStringLiteral("wp.newPost"), content, blog::post_timeout,
                                     blog::max_post_answer_bytes);
    if (!result.ok())
        throw WordPressError(result.error);
    return result.value.toString();
}

XmlRpcResult WordPressAuto::wp_edit_post(const QString &post_id, const QVariantMap &content)
{
    // The post id stands between the password and the content, so call, which appends a single
    // payload, does not fit here.
    return call_with(QStringLiteral("wp.editPost"), {blog::blog_id, id, password, post_id.toInt(), content},
                     blog::post_timeout, blog::max_post_answer_bytes);
}

XmlRpcResult WordPressAuto::wp_get_post(const QString &post_id, const QStringList &fields) const
{
    return call_with(QStringLiteral("wp.getPost"), {blog::blog_id, id, password, post_id.toInt(), fields},
                     blog::check_timeout, blog::max_post_answer_bytes);
}

XmlRpcResult WordPressAuto::check_account() const
{
    // The one login call that takes no blog id.
    return call_with(QStringLiteral("wp.getUsersBlogs"), {id, password}, blog::check_timeout,
                     blog::max_post_answer_bytes);
}

std::optional<BlogMedia> WordPressAuto::wp_media_item(int media_id) const
{
    const XmlRpcResult result = call(QStringLiteral("wp.getMediaItem"), media_id, blog::check_timeout,
                                     blog::max_upload_answer_bytes);
    // Nothing is returned for a failed call as well as for a missing item, so an empty result
    // alone does not prove that the item was deleted.
    if (!result.ok())
        return std::nullopt;
    const QVariantMap item = result.value.toMap();
    // The answer must name the item asked for. One without attachment_id reads as 0 and is turned
    // down for a nonzero media_id.
    if (item.value(QStringLiteral("attachment_id")).toString().toInt() != media_id)
        return std::nullopt;
    return BlogMedia{media_id, item.value(QStringLiteral("link")).toString()};
}

QString WordPressAuto::markdown_to_html(const QString &markdown_text) const
{
    const MarkdownConverter converter;
    return converter.to_html(markdown_text);
}
