#include "preview/page_anchor.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>

namespace {

// Enough blocks to tell repeated lines (a "---", a "Note:") apart.
constexpr int kAnchorTexts = 3;

bool laid_out(const QTextBlock &block)
{
    return block.isValid() && block.layout() && block.layout()->lineCount() > 0;
}

qreal top_of(const QTextDocument &page, const QTextBlock &block)
{
    return page.documentLayout()->blockBoundingRect(block).top();
}

// The last laid-out block whose top is at or above y. Block tops grow with their numbers (cells
// of one table row share theirs), so halving finds it without walking the page.
QTextBlock block_at(const QTextDocument &page, qreal y)
{
    int low = 0;
    int high = page.blockCount() - 1;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        const QTextBlock block = page.findBlockByNumber(middle);
        if (laid_out(block) && top_of(page, block) <= y)
            low = middle;
        else
            high = middle - 1;
    }
    return page.findBlockByNumber(low);
}

QTextBlock next_with_text(QTextBlock block)
{
    while (block.isValid() && block.length() <= 1)
        block = block.next();
    return block;
}

} // namespace

std::optional<PageAnchor> page_anchor(const QTextDocument &page, qreal y)
{
    if (!page.documentLayout())
        return std::nullopt;
    QTextBlock block = next_with_text(block_at(page, y));
    if (!laid_out(block))
        return std::nullopt;
    PageAnchor anchor;
    anchor.offset = y - top_of(page, block);
    for (; block.isValid() && anchor.texts.size() < kAnchorTexts; block = next_with_text(block.next()))
        anchor.texts.append(block.text());
    return anchor;
}

std::optional<qreal> find_page_anchor(const QTextDocument &page, const PageAnchor &anchor, qreal near_y)
{
    if (anchor.texts.isEmpty() || !page.documentLayout())
        return std::nullopt;
    const QString &first = anchor.texts.first();
    std::optional<qreal> best;
    for (QTextBlock block = page.begin(); block.isValid(); block = block.next()) {
        // Lengths first: most blocks are told apart without copying their text.
        if (block.length() != first.size() + 1 || block.text() != first)
            continue;
        QTextBlock following = block;
        bool matches = true;
        for (qsizetype i = 1; i < anchor.texts.size() && matches; ++i) {
            following = next_with_text(following.next());
            matches = following.isValid() && following.text() == anchor.texts.at(i);
        }
        if (!matches || !laid_out(block))
            continue;
        const qreal y = top_of(page, block) + anchor.offset;
        if (!best || std::abs(y - near_y) < std::abs(*best - near_y))
            best = y;
    }
    return best;
}
