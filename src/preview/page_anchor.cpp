/*
 * Remembers a vertical position by the text around it, so that it can be found again after the
 * page's content has changed or moved. page_anchor stores the first texts from that position and
 * the distance to the first one's top; find_page_anchor looks for the same run. Both skip empty
 * blocks.
 */
#include "preview/page_anchor.h"

#include "editor/editor_text_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <cmath>

namespace {

// Enough blocks to tell repeated lines (a "---", a "Note:") apart.
constexpr int kAnchorTexts = 3;

QTextBlock next_with_text(QTextBlock block)
{
    // A block's length counts its separator, so 1 means empty.
    while (block.isValid() && block.length() <= 1)
        block = block.next();
    return block;
}

} // namespace

std::optional<PageAnchor> page_anchor(const QTextDocument &page, qreal y)
{
    if (!page.documentLayout())
        return std::nullopt;
    QTextBlock block = next_with_text(laid_out_block_above(&page, y));
    const std::optional<qreal> top = laid_out_top(&page, block);
    if (!top)
        return std::nullopt;
    PageAnchor anchor;
    // Negative when skipping empty blocks led to one below y.
    anchor.offset = y - *top;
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
        if (!matches)
            continue;
        const std::optional<qreal> top = laid_out_top(&page, block);
        if (!top)
            continue;
        const qreal y = *top + anchor.offset;
        // With near_y 500, candidates at 120 and 620 are 380 and 120 away, so 620 wins; a tie
        // keeps the earlier one.
        if (!best || std::abs(y - near_y) < std::abs(*best - near_y))
            best = y;
    }
    return best;
}
