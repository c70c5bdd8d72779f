#pragma once
#include <QString>

namespace translation {

inline const QString japanese_to_english = QStringLiteral("J->E");
inline const QString english_to_japanese = QStringLiteral("E->J");

// The request sent for a selection; the selection goes in as it is (line breaks as U+2029).
QString prompt(const QString &direction, const QString &selection);

} // namespace translation
