#include "blog/post_plan.h"

#include "core/console.h"
#include "preview/image_paths.h"

#include <QDir>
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

QString resolve_image_target(const QString &target, const QString &base_dir)
{
    qsizetype from = 0;
    qsizetype to = target.size();
    while (from < to && is_quote(target.at(from)))
        ++from;
    while (to > from && is_quote(target.at(to - 1)))
        --to;
    // Decoded as the preview reads it, so a name the image command had to escape is found.
    const QString path = image_target_path(target.mid(from, to - from));
    if (QDir::isAbsolutePath(path))
        return path;
    const QString joined = QDir::cleanPath(QDir(base_dir).absoluteFilePath(path));
    const QString canonical = QFileInfo(joined).canonicalFilePath();
    return canonical.isEmpty() ? joined : canonical;
}

PostPlan plan_post(const QString &text, const QString &base_dir)
{
    PostPlan plan;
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

QString image_media_type(const QString &path)
{
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(path);
    if (type.isValid() && type.name().startsWith(QLatin1String("image/")))
        return type.name();
    return QStringLiteral("image/png");
}

std::optional<int> upload_post_images(const QList<PostImage> &images, const ImageUploader &upload,
                                      const std::function<void(int, int)> &progress)
{
    std::optional<int> featured;
    const int count = int(images.size());
    for (int i = 0; i < count; ++i) {
        const QString &path = images.at(i).path;
        if (!QFileInfo::exists(path)) {
            console::log(QStringLiteral("WordPress"), QStringLiteral("画像ファイルが見つかりません: %1").arg(path));
            continue;
        }
        if (progress)
            progress(i + 1, count);
        try {
            const std::optional<int> media_id = upload(path, QFileInfo(path).fileName());
            if (!media_id)
                continue;
            console::log(QStringLiteral("WordPress"),
                         QStringLiteral("画像をアップロードしました: %1 -> media_id: %2").arg(path).arg(*media_id));
            if (!featured) {
                featured = media_id;
                console::log(QStringLiteral("WordPress"),
                             QStringLiteral("アイキャッチ画像として設定: media_id: %1").arg(*media_id));
            }
        } catch (const std::exception &e) {
            console::log(QStringLiteral("WordPress"), QStringLiteral("画像のアップロードに失敗しました: %1, エラー: %2")
                                                          .arg(path, QString::fromUtf8(e.what())));
        }
    }
    return featured;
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
