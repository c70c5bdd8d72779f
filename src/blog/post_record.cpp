/*
 * Keeps post records and dialog values in one JSON tree that is read whole, changed in memory and
 * saved only when write is called. Under "documents" each document key holds "dialog" and "posts",
 * the latter split by blog key, while "inline_images" sits at the top. Readers walk down with
 * member, which gives null at the first step that is absent or of the wrong kind; setters go
 * through document_entry, which creates or replaces such steps. data_ is always a JSON object, and
 * the setters rely on that.
 */
#include "blog/post_record.h"

#include "core/console.h"
#include "core/json_text.h"

#include <QFileInfo>
#include <QUrl>

namespace {

const QString tag = QStringLiteral("blog");

const Json *member(const Json &object, const std::string &key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

BlogPostBook BlogPostBook::read(const QString &file)
{
    BlogPostBook book;
    // Set before the early returns, so a book that starts empty still knows where to write.
    book.file_ = file;
    const JsonFileRead read = read_json_file(file);
    if (!read.exists)
        return book;
    if (!read.value || !read.value->is_object()) {
        console::log(tag, QStringLiteral("blog_posts.json is damaged and is read as empty: %1")
                              .arg(read.error.isEmpty() ? QStringLiteral("not a JSON object") : read.error));
        return book;
    }
    book.data_ = *read.value;
    return book;
}

bool BlogPostBook::write(QString *error) const
{
    return write_json_file(file_, data_, tag, error);
}

// A canonical path exists only for a file on disk; otherwise the absolute path serves as the key.
// A document reached through a symbolic link shares the record of the file it points to.
QString BlogPostBook::document_key(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// Reader and writer both pass through here, so two spellings of an endpoint that differ only in
// user information or a trailing slash find the same record.
QString BlogPostBook::blog_key(const QString &url)
{
    QUrl u(url.trimmed());
    u = u.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment | QUrl::StripTrailingSlash
                   | QUrl::NormalizePathSegments);
    return u.toString(QUrl::FullyEncoded);
}

const Json *BlogPostBook::document_entry(const QString &document) const
{
    const Json *documents = member(data_, "documents");
    return documents ? member(*documents, to_std(document_key(document))) : nullptr;
}

Json *BlogPostBook::document_entry(const QString &document, bool create)
{
    // Casting const away is sound because this overload runs on a non-const book. The result can
    // be null here, but not when `create` is true.
    if (!create)
        return const_cast<Json *>(std::as_const(*this).document_entry(document));
    // Indexing adds a null value for an absent key; the object check below then turns that, or any
    // other wrong kind of value, into an empty object.
    Json &documents = data_["documents"];
    if (!documents.is_object())
        documents = Json::object();
    Json &entry = documents[to_std(document_key(document))];
    if (!entry.is_object())
        entry = Json::object();
    return &entry;
}

std::optional<BlogPostRecord> BlogPostBook::record(const QString &document, const QString &blog) const
{
    const Json *entry = document_entry(document);
    const Json *posts = entry ? member(*entry, "posts") : nullptr;
    const Json *stored = posts ? member(*posts, to_std(blog_key(blog))) : nullptr;
    if (!stored || !stored->is_object())
        return std::nullopt;
    BlogPostRecord record;
    record.post_id = text_field(*stored, "post_id");
    record.link = text_field(*stored, "link");
    if (const Json *media = member(*stored, "media"); media && media->is_object()) {
        for (const auto &[hash, item] : media->items()) {
            const Json *id = member(item, "id");
            // The range is checked on the wide type before narrowing to int: 0 or 3000000000 drops
            // that one image, and the rest of the record is still read.
            if (!id || !id->is_number_integer() || id->get<long long>() <= 0 || id->get<long long>() > INT_MAX)
                continue;
            record.media.insert(from_std(hash), BlogMedia{int(id->get<long long>()), text_field(item, "url")});
        }
    }
    return record;
}

// Replaces this blog's whole entry, media included, so the caller must pass earlier images along
// with new ones. Other blogs and the dialog values of the document stay.
void BlogPostBook::set_record(const QString &document, const QString &blog, const BlogPostRecord &record)
{
    Json media = Json::object();
    for (auto it = record.media.cbegin(); it != record.media.cend(); ++it)
        media[to_std(it.key())] = Json{{"id", it.value().id}, {"url", to_std(it.value().url)}};
    Json &posts = (*document_entry(document, true))["posts"];
    if (!posts.is_object())
        posts = Json::object();
    posts[to_std(blog_key(blog))] = Json{{"post_id", to_std(record.post_id)},
                                           {"link", to_std(record.link)},
                                           {"media", media}};
}

// Gives nothing when no dialog values were stored. An unknown status leaves the default "draft",
// and an unreadable time leaves `scheduled` invalid.
std::optional<PostFields> BlogPostBook::fields(const QString &document) const
{
    const Json *entry = document_entry(document);
    const Json *stored = entry ? member(*entry, "dialog") : nullptr;
    if (!stored || !stored->is_object())
        return std::nullopt;
    PostFields fields;
    fields.title = text_field(*stored, "title");
    fields.categories = text_field(*stored, "categories");
    const QString status = text_field(*stored, "status");
    if (post_statuses.contains(status))
        fields.status = status;
    const QDateTime scheduled = QDateTime::fromString(text_field(*stored, "scheduled"), Qt::ISODate);
    // Stored in UTC and shown in local time: 09:00 at UTC+9 is saved as 00:00Z and comes back as
    // 09:00, or as the matching local time if the zone has changed.
    if (scheduled.isValid())
        fields.scheduled = scheduled.toLocalTime();
    fields.tags = text_field(*stored, "tags");
    fields.slug = text_field(*stored, "slug");
    fields.excerpt = text_field(*stored, "excerpt");
    return fields;
}

// Replaces all dialog values at once and leaves "posts" alone. An invalid time is written as empty
// text, which fields reads back as no schedule.
void BlogPostBook::set_fields(const QString &document, const PostFields &fields)
{
    (*document_entry(document, true))["dialog"] =
        Json{{"title", to_std(fields.title)},
             {"categories", to_std(fields.categories)},
             {"status", to_std(fields.status)},
             {"scheduled", to_std(fields.scheduled.isValid() ? fields.scheduled.toUTC().toString(Qt::ISODate) : QString())},
             {"tags", to_std(fields.tags)},
             {"slug", to_std(fields.slug)},
             {"excerpt", to_std(fields.excerpt)}};
}

bool BlogPostBook::inline_images() const
{
    const Json *on = member(data_, "inline_images");
    // An absent or non-boolean value counts as off; the type check comes first because get<bool>
    // throws on other kinds.
    return on && on->is_boolean() && on->get<bool>();
}

void BlogPostBook::set_inline_images(bool on)
{
    data_["inline_images"] = on;
}
