#pragma once
#include "blog/post_plan.h"
#include "settings/settings_files.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <optional>

// What Penwick remembers about its blog posts, in blog_posts.json beside the settings and never
// in the document: per document and blog the post it made and the images already on the blog
// (by content hash), per document the posting dialog's last values, and the inline-images choice.
// Widget-free; every reader tolerates a file some other version or a broken disk wrote.

// The posting dialog's fields as typed (not yet cleaned up for the post).
struct PostFields
{
    QString title = QStringLiteral("新規投稿");
    QString categories = QStringLiteral("未分類");
    QString status = QStringLiteral("draft");
    QDateTime scheduled;
    QString tags;
    QString slug;
    QString excerpt;
};

struct BlogPostRecord
{
    QString post_id;  // empty: images went up, but no post was made (yet)
    QString link;
    QMap<QString, BlogMedia> media;  // by SHA-256 of the file's bytes
};

class BlogPostBook
{
public:
    // A missing file is an empty book; a damaged one is reported on the console and read as
    // empty (writing keeps it aside first).
    static BlogPostBook read(const QString &file);

    // Atomic; false with `error` set when the file could not be written.
    bool write(QString *error) const;

    // The keys records are matched by: the document's absolute path (symbolic links resolved),
    // the endpoint address without user information, fragment or trailing slash.
    static QString document_key(const QString &path);
    static QString blog_key(const QString &url);

    std::optional<BlogPostRecord> record(const QString &document, const QString &blog) const;
    void set_record(const QString &document, const QString &blog, const BlogPostRecord &record);

    std::optional<PostFields> fields(const QString &document) const;
    void set_fields(const QString &document, const PostFields &fields);

    bool inline_images() const;
    void set_inline_images(bool on);

    QString file() const { return file_; }

private:
    Json *document_entry(const QString &document, bool create);
    const Json *document_entry(const QString &document) const;

    QString file_;
    Json data_ = Json::object();
};
