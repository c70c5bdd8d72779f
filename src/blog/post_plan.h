#pragma once
#include <QList>
#include <QString>
#include <QStringList>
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
    QString markdown;         // the text without its image lines
    QList<PostImage> images;  // every image reference, in order of appearance (repeats included)
};

// `text` is the trimmed document text; relative targets resolve against `base_dir`.
PostPlan plan_post(const QString &text, const QString &base_dir);

// Quote characters are stripped from both ends; an absolute target stays as it is.
QString resolve_image_target(const QString &target, const QString &base_dir);

// The media type the blog records for the image: what the file is, not always PNG.
QString image_media_type(const QString &path);

// Uploads every image that exists, in order; a missing or failing image only costs its console
// line. Returns the first media number that came back (the featured image).
// `upload` throws (std::exception) on failure and returns nothing when the file is gone.
// `progress` is told the 1-based index of each image before it is tried.
using ImageUploader = std::function<std::optional<int>(const QString &path, const QString &name)>;
std::optional<int> upload_post_images(const QList<PostImage> &images, const ImageUploader &upload,
                                      const std::function<void(int index, int count)> &progress = {});

struct PostChoice
{
    QString title;
    QStringList categories;
    QString status;
};

// The dialog's fields as the post uses them: blank title and category fields fall back to
// "新規投稿" and "未分類"; categories split at ASCII commas, trimmed, blanks dropped.
PostChoice post_choice(const QString &title_field, const QString &category_field, const QString &status);
QStringList split_categories(const QString &category_text);
