#include "editor/tall_text_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextDocument>

#ifdef PENWICK_KEEP_PAGE_LAYOUT
#include <private/qtextdocumentlayout_p.h>
#endif

namespace {

#ifdef PENWICK_KEEP_PAGE_LAYOUT
// Far below where Qt's fixed-point coordinates run out (about 33.5 million pixels), far above
// any screen.
constexpr qreal kTallPageHeight = 4'194'304;
// Pages cost every edit a little (Qt then places each line below it again, one by one), so a
// text gets them only when it might come near the unpaged limit, and keeps them until it is well
// below it.
constexpr qreal kMayGrowTooTall = 4'000'000;

// A generous guess at the text's height: every paragraph a line, and the characters as wide as
// four average ones (wide scripts, fallback fonts), on lines half again as tall as the font's.
qreal height_at_most(const QTextDocument *text)
{
    const QFontMetricsF metrics(text->defaultFont());
    const qreal width = text->pageSize().width() - 2 * text->documentMargin();
    const qreal wrapped = width > 0 ? text->characterCount() * 4 * metrics.averageCharWidth() / width : 0;
    return (text->blockCount() + wrapped) * metrics.lineSpacing() * 1.5;
}

class TallTextLayout : public QTextDocumentLayout
{
public:
    using QTextDocumentLayout::QTextDocumentLayout;

protected:
    void documentChanged(int from, int old_length, int length) override
    {
        // Decided before anything is laid out: QTextEdit takes the pages away whenever it sets
        // the width, and an edit may make a text tall. setPageSize lays the text out again
        // itself, through here.
        QTextDocument *text = document();
        const bool paged = text->pageSize().height() > 0;
        const qreal height = height_at_most(text);
        if (paged != (paged ? height > kMayGrowTooTall / 2 : height > kMayGrowTooTall)) {
            text->setPageSize(QSizeF(text->pageSize().width(), paged ? -1 : kTallPageHeight));
            return;
        }
        QTextDocumentLayout::documentChanged(from, old_length, length);
    }
};
#endif

} // namespace

void use_tall_text_layout(QTextDocument *text)
{
#ifdef PENWICK_KEEP_PAGE_LAYOUT
    if (!text || uses_tall_text_layout(text))
        return;
    text->setDocumentLayout(new TallTextLayout(text));
#else
    Q_UNUSED(text);
#endif
}

bool uses_tall_text_layout(const QTextDocument *text)
{
#ifdef PENWICK_KEEP_PAGE_LAYOUT
    return text && dynamic_cast<const TallTextLayout *>(text->documentLayout());
#else
    Q_UNUSED(text);
    return false;
#endif
}
