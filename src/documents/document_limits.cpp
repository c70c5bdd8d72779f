/*
 * Checks a document's size in two stages, by byte count and then by the decoded text's length and
 * longest line, where nullopt means no objection.
 */
#include "documents/document_limits.h"

#include <QLocale>
#include <algorithm>

namespace {

QString count(qint64 n)
{
    return QLocale(QLocale::Japanese, QLocale::Japan).toString(qlonglong(n));
}

} // namespace

std::optional<QString> document_file_refusal(qint64 file_bytes, const DocumentLimits &limits)
{
    // With the default 10,000,000 characters, 30,000,000 bytes still pass and 30,000,001 are
    // refused.
    if (file_bytes <= qint64(limits.characters) * 3)
        return std::nullopt;
    return QStringLiteral("文書が大きすぎるため開けません（%1 バイト、上限 %2 文字）")
        .arg(count(file_bytes), count(limits.characters));
}

std::optional<QString> document_text_refusal(const QString &text, const DocumentLimits &limits)
{
    if (text.size() > limits.characters)
        return QStringLiteral("文書が大きすぎるため開けません（%1 文字、上限 %2 文字）")
            .arg(count(text.size()), count(limits.characters));
    // A text within the line limit cannot hold a longer line, so the scan is skipped.
    if (text.size() > limits.line) {
        const qsizetype longest = longest_line(text);
        if (longest > limits.line)
            return QStringLiteral("長すぎる行があるため開けません（1行 %1 文字、上限 %2 文字）")
                .arg(count(longest), count(limits.line));
    }
    return std::nullopt;
}

qsizetype longest_line(QStringView text)
{
    qsizetype longest = 0;
    qsizetype start = 0;
    // For "ab\n" the last pass starts at 3, the text's size, and measures an empty line.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    return longest;
}
