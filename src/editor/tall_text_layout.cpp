#include "editor/tall_text_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#ifdef PENWICK_KEEP_PAGE_LAYOUT
#include <private/qtextdocumentlayout_p.h>
#endif

namespace {

#ifdef PENWICK_KEEP_PAGE_LAYOUT
// Far below where Qt's fixed-point coordinates run out (about 33.5 million pixels), far above
// any screen.
constexpr qreal kTallPageHeight = 4'194'304;

class TallTextLayout : public QTextDocumentLayout
{
public:
    using QTextDocumentLayout::QTextDocumentLayout;

protected:
    void documentChanged(int from, int old_length, int length) override
    {
        // QTextEdit sets the page height back to "none" whenever it sets the width; the tall page
        // goes back before anything is laid out. setPageSize lays the text out again itself,
        // through here.
        QTextDocument *text = document();
        if (text->pageSize().height() <= 0) {
            text->setPageSize(QSizeF(text->pageSize().width(), kTallPageHeight));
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
    if (text->pageSize().height() <= 0)
        text->setPageSize(QSizeF(text->pageSize().width(), kTallPageHeight));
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
