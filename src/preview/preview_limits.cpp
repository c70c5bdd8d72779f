/*
 * Words the notice for a partial preview, giving the text's length and the limit with digits
 * grouped for Japanese.
 */
#include "preview/preview_limits.h"

#include <QLocale>

QString preview_part_message(qsizetype characters, const PreviewLimits &limits)
{
    const QLocale c(QLocale::Japanese, QLocale::Japan);
    return QStringLiteral("文書が長いため（%1 文字、上限 %2 文字）、プレビューはエディタで表示している付近だけを表示します")
        .arg(c.toString(qlonglong(characters)), c.toString(qlonglong(limits.characters)));
}
