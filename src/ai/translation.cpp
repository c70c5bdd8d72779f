#include "ai/translation.h"

namespace translation {

QString prompt(const QString &direction, const QString &selection)
{
    if (direction == english_to_japanese)
        return QStringLiteral("以下の英文を日本語に翻訳してください。翻訳結果のみを返してください。\n\n") + selection;
    return QStringLiteral("以下の日本語を英語に翻訳してください。翻訳結果のみを返してください。\n\n") + selection;
}

} // namespace translation
