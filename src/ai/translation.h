#pragma once
#include <QString>

namespace translation {

inline const QString japanese_to_english = QStringLiteral("J->E");
inline const QString english_to_japanese = QStringLiteral("E->J");

// The request sent for a selection; the selection goes in as it is (line breaks as U+2029).
QString prompt(const QString &direction, const QString &selection);

// The answer without the <think>…</think> blocks reasoning models put before it, trimmed. A
// closing tag with no opening one (the opening sat in the model's template) drops everything
// before it; an opening tag never closed drops the rest, since no answer followed the reasoning.
QString without_reasoning(const QString &answer);

// "翻訳中… 3秒 (Escで中止)"
QString waiting_status_text(int elapsed_seconds);

} // namespace translation
