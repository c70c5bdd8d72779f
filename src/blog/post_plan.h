#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

// What a blog post is made of, worked out from the document text without a widget or a server.

struct PostImage
{
    QString target;  // as the reference names it
    QString path;    // resolved: absolute, "." and ".." and symbolic links resolved where it exists
};

struct PostPlan
{
    QString text;             // the trimmed document text, every line kept
    QString markdown;         // the text without its image lines
    QList<PostImage> images;  // every image reference, in order of appearance (repeats included)
};

// `text` is the trimmed document text; relative targets resolve against `base_dir`.
PostPlan plan_post(const QString &text, const QString &base_dir);

// Quote characters are stripped from both ends; an absolute target stays as it is.
QString resolve_image_target(const QString &target, const QString &base_dir);

// A target that names an image on the web (http or https): nothing to upload.
bool is_web_target(const QString &target);

// The media type the blog records for the image: what the file is, not always PNG.
QString image_media_type(const QString &path);

// A media item on the blog.
struct BlogMedia
{
    int id = 0;
    QString url;
};

// What became of one image reference.
enum class ImageFate { uploaded, reused, missing, web, failed };

struct ImageResult
{
    PostImage image;
    ImageFate fate = ImageFate::missing;
    QString error;  // why the upload failed
    BlogMedia media;  // for uploaded and reused images
};

struct UploadReport
{
    std::optional<int> featured;  // the first image on the blog: the post's featured image
    QList<ImageResult> images;    // one per reference, in order

    // One readable line per image that is not in the post; empty when everything went. With
    // images kept in the text, a web image is there as it was.
    QStringList left_out(bool inline_images = false) const;
};

// The SHA-256 of a file's bytes as hex, or nothing when it cannot be read.
std::optional<QString> file_content_hash(const QString &path);

// How uploads reach the blog. `upload` throws (std::exception) on failure and returns nothing
// when the file is gone. `known`, when set, gives a media item already on the blog for these
// bytes (checked to still be there) and `remember` learns every new one.
struct ImageUploadHooks
{
    std::function<std::optional<BlogMedia>(const QString &path, const QString &name)> upload;
    std::function<std::optional<BlogMedia>(const QString &content_hash)> known;
    std::function<void(const QString &content_hash, const BlogMedia &media)> remember;
    // Told the 1-based index of each image before it is tried.
    std::function<void(int index, int count)> progress;
};

// Uploads every image that exists, in order; a missing or failing image costs its console line
// and its place in the report, nothing more. Bytes already on the blog (earlier in this post, or
// known from an earlier post) are not sent again.
UploadReport upload_post_images(const QList<PostImage> &images, const ImageUploadHooks &hooks);

// The text with every image reference kept where it is, pointing at its media URL with its
// alternative text; a reference whose image is not on the blog is taken out (a web image stays
// as it was). `report` holds one result per reference of `text`, in order.
QString inline_image_markdown(const QString &text, const UploadReport &report);

// The post's status on the blog.
inline const QStringList post_statuses{QStringLiteral("draft"), QStringLiteral("publish"), QStringLiteral("private"),
                                       QStringLiteral("future")};
inline constexpr auto scheduled_status = "future";

struct PostChoice
{
    QString title;
    QStringList categories;
    QString status;
    QStringList tags;
    QString slug;     // empty: the blog makes one from the title
    QString excerpt;  // empty: none
    QDateTime scheduled;  // for "future" only: when the blog publishes it
};

// The dialog's fields as the post uses them: blank title and category fields fall back to
// "新規投稿" and "未分類"; categories split at ASCII commas, trimmed, blanks dropped.
PostChoice post_choice(const QString &title_field, const QString &category_field, const QString &status);
QStringList split_categories(const QString &category_text);

// Why a scheduled time cannot be used, or empty when it can: a time already past would be
// published at once by the blog, not scheduled.
QString schedule_problem(const QDateTime &scheduled, const QDateTime &now);

// The content struct of wp.newPost / wp.editPost. A scheduled post carries its time as
// `post_date_gmt`: XML-RPC times carry no zone and WordPress reads `post_date` in the blog's own
// zone, which need not be the writer's; the GMT field means the same instant everywhere. An
// update without a featured image clears the blog's.
QVariantMap post_content_struct(const PostChoice &choice, const QString &html, std::optional<int> thumbnail,
                                bool update);
