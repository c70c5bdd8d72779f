#include "preview/preview_limits.h"

#include <QLocale>

std::optional<QString> preview_pause_reason(const QString &markdown, const PreviewLimits &limits)
{
    if (markdown.size() <= limits.characters)
        return std::nullopt;
    const QLocale c(QLocale::Japanese, QLocale::Japan);
    return QStringLiteral("文書が長すぎるため（%1 文字、上限 %2 文字）、プレビューを一時停止しています")
        .arg(c.toString(qlonglong(markdown.size())), c.toString(qlonglong(limits.characters)));
}

QString preview_pause_notice(const QString &reason)
{
    return QStringLiteral("%1。\n\n編集と保存はそのまま続けられます。文書が上限より短くなると、プレビューは再開します。")
        .arg(reason);
}
