/*
 * Builds the translation request, strips reasoning from the model's reply and words the waiting
 * line, all without keeping state.
 */
#include "ai/translation.h"

namespace translation {

QString prompt(const QString &direction, const QString &selection)
{
    // Every value other than english_to_japanese, an empty one included, gets the
    // Japanese-to-English request.
    if (direction == english_to_japanese)
        return QStringLiteral("以下の英文を日本語に翻訳してください。翻訳結果のみを返してください。\n\n") + selection;
    return QStringLiteral("以下の日本語を英語に翻訳してください。翻訳結果のみを返してください。\n\n") + selection;
}

QString without_reasoning(const QString &answer)
{
    const QString open = QStringLiteral("<think>");
    const QString close = QStringLiteral("</think>");
    QString text = answer;
    const qsizetype first_close = text.indexOf(close, 0, Qt::CaseInsensitive);
    const qsizetype first_open = text.indexOf(open, 0, Qt::CaseInsensitive);
    // Handled before the loop, which searches for opening tags only: "a</think>b" becomes "b".
    if (first_close >= 0 && (first_open < 0 || first_close < first_open))
        text.remove(0, first_close + close.size());
    // The search resumes at start because removal pulls the following text there:
    // "<think>a</think>b<think>c" becomes "b<think>c", then "b".
    for (qsizetype start = text.indexOf(open, 0, Qt::CaseInsensitive); start >= 0;
         start = text.indexOf(open, start, Qt::CaseInsensitive)) {
        const qsizetype end = text.indexOf(close, start + open.size(), Qt::CaseInsensitive);
        if (end < 0) {
            text.truncate(start);
            break;
        }
        text.remove(start, end + close.size() - start);
    }
    return text.trimmed();
}

QString waiting_status_text(int elapsed_seconds)
{
    return QStringLiteral("翻訳中… %1秒 (Escで中止)").arg(elapsed_seconds);
}

} // namespace translation
