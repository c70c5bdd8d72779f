#pragma once
#include <QStringList>
#include <QtGlobal>
#include <optional>

class QTextDocument;

// A place in a laid-out preview page, told by the text that stands there: another page of the
// same text (a part of it, or the whole around a part) finds the same place again, to the line,
// where a proportional guess would be off by as much as the two pages' contents differ in height.
struct PageAnchor
{
    // The first few lines with text from the place on (each one block's text).
    QStringList texts;
    // How far the place lies below the first of them.
    qreal offset = 0;
};

// The anchor for the place y of page; nothing when no text follows it. Reads only what the page
// has laid out.
std::optional<PageAnchor> page_anchor(const QTextDocument &page, qreal y);

// Where anchor's place lies in page: of the stretches of blocks with its texts, the one nearest
// near_y. Nothing when the page does not hold them.
std::optional<qreal> find_page_anchor(const QTextDocument &page, const PageAnchor &anchor, qreal near_y);
