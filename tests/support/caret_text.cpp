/*
 * Converts between text with caret marks and plain text with two offsets.
 */
#include "support/caret_text.h"

CaretText CaretText::parse(const QString &marked)
{
    CaretText m;
    const qsizetype caret = marked.indexOf(QLatin1Char('|'));
    const qsizetype anchor = marked.indexOf(QLatin1Char('^'));
    Q_ASSERT(caret >= 0);
    if (anchor < 0) {
        m.position = m.anchor = int(caret);
    } else {
        // Whichever mark stands later loses one place to the earlier one: "ab^cd|" has '^' at 2
        // and '|' at 5, giving anchor 2 and position 4.
        m.position = int(caret > anchor ? caret - 1 : caret);
        m.anchor = int(anchor > caret ? anchor - 1 : anchor);
    }
    m.text = marked;
    m.text.remove(QLatin1Char('|')).remove(QLatin1Char('^'));
    return m;
}

QString CaretText::render(const QString &text, int anchor, int position)
{
    QString out = text;
    if (anchor == position)
        return out.insert(position, QLatin1Char('|'));
    // Inserting at the larger offset first keeps the smaller one valid.
    if (anchor > position)
        return out.insert(anchor, QLatin1Char('^')).insert(position, QLatin1Char('|'));
    return out.insert(position, QLatin1Char('|')).insert(anchor, QLatin1Char('^'));
}
