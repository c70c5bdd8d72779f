/*
 * Turns a document's text and the writer's choices into the data of a blog post. plan_post takes
 * the image lines out and resolves their targets, upload_post_images walks that list through the
 * caller's hooks and reports on each entry, and inline_image_markdown uses the report to write
 * media addresses back into the text. These steps are tied by position: result n belongs to
 * reference n, so the list must not be sorted or thinned in between. On the other side,
 * post_choice cleans the typed fields and post_content_struct builds the map to send. No results
 * are kept here between calls; the caller passes each one on.
 */
#include "blog/post_plan.h"

#include "core/console.h"
#include "preview/image_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <exception>

namespace {

bool is_quote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

} // namespace

// Strips quotes, decodes the rest, then joins it to base_dir. With base /docs, the target
// "../img/a.png" becomes /img/a.png. A web target is joined like a relative one and so normally
// names no file, which is why upload_post_images looks at the original target to recognise it.
QString resolve_image_target(const QString &target, const QString &base_dir)
{
    qsizetype from = 0;
    qsizetype to = target.size();
    while (from < to && is_quote(target.at(from)))
        ++from;
    // Stopping at `from` keeps the length from going negative when the target holds nothing but
    // quotes.
    while (to > from && is_quote(target.at(to - 1)))
        --to;
    // Decoded as the preview reads it, so a name the image command had to escape is found.
    const QString path = image_target_path(target.mid(from, to - from));
    if (QDir::isAbsolutePath(path))
        return path;
    const QString joined = QDir::cleanPath(QDir(base_dir).absoluteFilePath(path));
    // canonicalFilePath is empty for a file that does not exist; the joined path then stands in,
    // so the console can still name what was looked for.
    const QString canonical = QFileInfo(joined).canonicalFilePath();
    return canonical.isEmpty() ? joined : canonical;
}

// Sorts lines into kept text and image references, one PostImage per match, even for a repeated
// target. The lines "a", an image reference with a note beside it, and "b" give the markdown
// "a\nb" and one image. `text` keeps every line because inline_image_markdown needs the references
// in place.
PostPlan plan_post(const QString &text, const QString &base_dir)
{
    PostPlan plan;
    plan.text = text;
    QStringList kept;
    const QRegularExpression &reference = image_reference_pattern();
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        auto it = reference.globalMatch(line);
        if (!it.hasNext()) {
            kept.append(line);
            continue;
        }
        // The whole line leaves the post, whatever else it holds.
        while (it.hasNext()) {
            const QString target = it.next().captured(2);
            plan.images.append(PostImage{target, resolve_image_target(target, base_dir)});
        }
    }
    plan.markdown = kept.join(QLatin1Char('\n'));
    return plan;
}

// Only the start is examined, so closing quotes or brackets need no stripping. Letter case of the
// scheme is ignored, and any other scheme counts as not on the web.
bool is_web_target(const QString &target)
{
    QString bare = target.trimmed();
    while (!bare.isEmpty() && (is_quote(bare.front()) || bare.front() == QLatin1Char('<')))
        bare.remove(0, 1);
    return bare.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || bare.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString image_media_type(const QString &path)
{
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(path);
    // A file that is unrecognised, or recognised as something other than an image, falls through
    // to PNG, so the caller gets an image type in every case.
    if (type.isValid() && type.name().startsWith(QLatin1String("image/")))
        return type.name();
    return QStringLiteral("image/png");
}

std::optional<QString> file_content_hash(const QString &path)
{
    // A pipe or device would never end.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read that breaks off must give no hash: the hash decides whether bytes count as already
    // uploaded, and a partial one could match the wrong image.
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

QStringList UploadReport::left_out(bool inline_images) const
{
    QStringList lines;
    for (const ImageResult &r : images) {
        switch (r.fate) {
        case ImageFate::missing:
            lines << QStringLiteral("見つからない画像: %1").arg(r.image.target);
            break;
        case ImageFate::web:
            // Inline mode leaves web references in the text, so they are not left out; without it
            // their lines were dropped from the markdown.
            if (!inline_images)
                lines << QStringLiteral("Web上の画像（アップロードしません）: %1").arg(r.image.target);
            break;
        case ImageFate::failed:
            lines << QStringLiteral("アップロードに失敗: %1（%2）").arg(r.image.target, r.error);
            break;
        case ImageFate::uploaded:
        case ImageFate::reused:
            break;
        }
    }
    return lines;
}

// Each pass appends exactly one result, on the early exits too, which keeps the report in step
// with the images. Bytes are looked up first in `sent`, then through `known`, and uploaded only if
// both come up empty.
UploadReport upload_post_images(const QList<PostImage> &images, const ImageUploadHooks &hooks)
{
    UploadReport report;
    QHash<QString, BlogMedia> sent;  // by content hash, in this post
    const int count = int(images.size());
    for (int i = 0; i < count; ++i) {
        // Starts as missing, so an upload that returns nothing because the file has gone needs no
        // further marking.
        ImageResult result{images.at(i), ImageFate::missing, {}, {}};
        const QString &path = result.image.path;
        if (!QFileInfo::exists(path)) {
            console::log(QStringLiteral("WordPress"), QStringLiteral("画像ファイルが見つかりません: %1").arg(path));
            result.fate = is_web_target(result.image.target) ? ImageFate::web : ImageFate::missing;
            report.images.append(result);
            continue;
        }
        // Images without a file are skipped before this, so the index can jump: with the second of
        // three missing, the calls are 1/3 and 3/3.
        if (hooks.progress)
            hooks.progress(i + 1, count);
        // The try block sits inside the loop so that one failing image does not stop those after
        // it.
        try {
            const std::optional<QString> hash = file_content_hash(path);
            std::optional<BlogMedia> media;
            // This post's own uploads come first, which spares a `known` lookup for a repeated
            // image. Without a hash neither lookup is possible and the file is simply uploaded.
            if (hash && sent.contains(*hash))
                media = sent.value(*hash);
            else if (hash && hooks.known)
                media = hooks.known(*hash);
            if (media) {
                result.fate = ImageFate::reused;
                console::log(QStringLiteral("WordPress"),
                             QStringLiteral("画像はアップロード済みです: %1 -> media_id: %2").arg(path).arg(media->id));
            } else {
                media = hooks.upload(path, QFileInfo(path).fileName());
                if (!media) {
                    report.images.append(result);
                    continue;
                }
                result.fate = ImageFate::uploaded;
                console::log(QStringLiteral("WordPress"),
                             QStringLiteral("画像をアップロードしました: %1 -> media_id: %2").arg(path).arg(media->id));
                if (hash && hooks.remember)
                    hooks.remember(*hash, *media);
            }
            // Reused media goes in as well, so `known` is not asked again for the same bytes. A
            // failed upload never gets here, and a repeat of that image is tried afresh.
            if (hash)
                sent.insert(*hash, *media);
            result.media = *media;
            // The first image to get a media item wins, whether uploaded or reused; if image 1
            // fails and image 2 succeeds, image 2 is featured.
            if (!report.featured) {
                report.featured = media->id;
                console::log(QStringLiteral("WordPress"),
                             QStringLiteral("アイキャッチ画像として設定: media_id: %1").arg(media->id));
            }
        } catch (const std::exception &e) {
            result.fate = ImageFate::failed;
            result.error = QString::fromUtf8(e.what());
            console::log(QStringLiteral("WordPress"),
                         QStringLiteral("画像のアップロードに失敗しました: %1, エラー: %2").arg(path, result.error));
        }
        report.images.append(result);
    }
    return report;
}

// Copies the text between matches unchanged and writes a replacement for each match. The text must
// be the one the plan was made from, since references are paired with results by counting.
QString inline_image_markdown(const QString &text, const UploadReport &report)
{
    const QRegularExpression &reference = image_reference_pattern();
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    int index = 0;
    // Line by line, as the plan found the references, so the n-th match is the n-th result.
    qsizetype line_start = 0;
    // The bound includes text.size() so that an empty last line is visited too. For "a\nb" the
    // starts are 0 and 2, then 4 ends the loop.
    while (line_start <= text.size()) {
        qsizetype line_end = text.indexOf(QLatin1Char('\n'), line_start);
        if (line_end < 0)
            line_end = text.size();
        auto it = reference.globalMatch(QStringView(text).mid(line_start, line_end - line_start));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Match offsets count from the start of the line, while `last` and the copying count
            // from the start of the whole text.
            const qsizetype from = line_start + m.capturedStart(0);
            out += QStringView(text).mid(last, from - last);
            last = from + m.capturedLength(0);
            // Runs out to null if the report is shorter than the references; such a reference is
            // taken out. The index moves on for every match, including those removed.
            const ImageResult *r = index < report.images.size() ? &report.images.at(index) : nullptr;
            ++index;
            if (r && (r->fate == ImageFate::uploaded || r->fate == ImageFate::reused) && !r->media.url.isEmpty())
                out += QStringLiteral("![%1](<%2>)").arg(m.captured(1), r->media.url);
            else if (r && r->fate == ImageFate::web)
                out += m.captured(0);
        }
        line_start = line_end + 1;
    }
    out += QStringView(text).mid(last);
    return out;
}

QStringList split_categories(const QString &category_text)
{
    QStringList categories;
    for (const QString &part : category_text.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            categories.append(name);
    }
    return categories;
}

// Fills title, categories and status only; the caller sets tags, slug, excerpt and schedule. The
// category fallback covers a blank field, while a field holding just commas gives an empty list.
PostChoice post_choice(const QString &title_field, const QString &category_field, const QString &status)
{
    PostChoice choice;
    choice.title = title_field.trimmed();
    if (choice.title.isEmpty())
        choice.title = QStringLiteral("新規投稿");
    QString category_text = category_field.trimmed();
    if (category_text.isEmpty())
        category_text = QStringLiteral("未分類");
    choice.categories = split_categories(category_text);
    choice.status = status;
    return choice;
}

QString schedule_problem(const QDateTime &scheduled, const QDateTime &now)
{
    if (!scheduled.isValid())
        return QStringLiteral("予約日時を入力してください。");
    // A time equal to `now` is refused as well: it would already have passed when the post
    // arrives.
    if (scheduled <= now)
        return QStringLiteral("予約日時は現在より後にしてください。");
    return {};
}

// Builds the map differently for a new post and an update: what is left out of an update stays as
// it is on the blog, so emptied fields must be sent explicitly.
QVariantMap post_content_struct(const PostChoice &choice, const QString &html, std::optional<int> thumbnail,
                                bool update)
{
    // Names only add terms; an update clears a taxonomy the writer emptied through the id list.
    QVariantMap by_name{{QStringLiteral("category"), choice.categories}};
    QVariantMap by_id;
    if (!choice.tags.isEmpty())
        by_name.insert(QStringLiteral("post_tag"), choice.tags);
    if (update) {
        // An update with category "News" and no tags sends terms_names with the category alone and
        // terms with an empty post_tag list.
        for (const QString &taxonomy : {QStringLiteral("category"), QStringLiteral("post_tag")})
            if (by_name.value(taxonomy).toStringList().isEmpty()) {
                by_name.remove(taxonomy);
                by_id.insert(taxonomy, QVariantList{});
            }
    }
    QVariantMap post{{QStringLiteral("post_status"), choice.status},
                     {QStringLiteral("post_title"), choice.title},
                     {QStringLiteral("post_content"), html},
                     {QStringLiteral("terms_names"), by_name}};
    if (!by_id.isEmpty())
        post.insert(QStringLiteral("terms"), by_id);
    if (thumbnail)
        post.insert(QStringLiteral("post_thumbnail"), *thumbnail);
    else if (update)
        post.insert(QStringLiteral("post_thumbnail"), 0);  // WordPress removes the featured image
    // An empty slug on an update would make a published post's address anew from its title.
    if (!choice.slug.isEmpty())
        post.insert(QStringLiteral("post_name"), choice.slug);
    // A new post can omit an empty excerpt, but an update sends it to clear the old one.
    if (!choice.excerpt.isEmpty() || update)
        post.insert(QStringLiteral("post_excerpt"), choice.excerpt);
    // The dialog may hold a time while another status is chosen; that time must not be sent.
    if (choice.status == QLatin1String(scheduled_status) && choice.scheduled.isValid())
        post.insert(QStringLiteral("post_date_gmt"), choice.scheduled.toUTC());
    return post;
}
