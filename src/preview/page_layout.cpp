#include "preview/page_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <atomic>

#ifdef PENWICK_KEEP_PAGE_LAYOUT
#include <private/qtextdocumentlayout_p.h>
#endif

namespace {

#ifdef PENWICK_KEEP_PAGE_LAYOUT
std::atomic<bool> g_kept{true};

class KeptPageLayout : public QTextDocumentLayout
{
public:
    using QTextDocumentLayout::QTextDocumentLayout;

    qreal built_width = -1;
    qreal built_height = -1;
    bool adopting = false;
    int kept_layouts = 0;

protected:
    void documentChanged(int from, int old_length, int length) override
    {
        // Adopting the page asks for a full layout (new page size, default text option) even
        // when nothing changed; any other request, or a different width, is served as usual.
        if (adopting && from == 0 && old_length == 0 && length == document()->characterCount()
            && built_width >= 0 && document()->pageSize().width() == built_width
            && layoutStatus() == 100) {
            ++kept_layouts;
            // The skipped layout is what would have told the view to repaint: without this the
            // pane keeps showing the page it had. (The view sizes its scroll bars itself.)
            emit update();
            return;
        }
        built_width = -1;
        QTextDocumentLayout::documentChanged(from, old_length, length);
    }
};

KeptPageLayout *kept_layout(const QTextDocument *page)
{
    return page ? dynamic_cast<KeptPageLayout *>(page->documentLayout()) : nullptr;
}
#endif

} // namespace

bool page_layout_is_kept()
{
#ifdef PENWICK_KEEP_PAGE_LAYOUT
    return g_kept.load();
#else
    return false;
#endif
}

bool set_page_layout_kept(bool kept)
{
#ifdef PENWICK_KEEP_PAGE_LAYOUT
    g_kept.store(kept);
    return true;
#else
    Q_UNUSED(kept);
    return false;
#endif
}

void prepare_page_layout(QTextDocument *page)
{
#ifdef PENWICK_KEEP_PAGE_LAYOUT
    if (page_layout_is_kept())
        page->setDocumentLayout(new KeptPageLayout(page));
#else
    Q_UNUSED(page);
#endif
}

std::optional<qreal> lay_out_page(QTextDocument *page, qreal width)
{
#ifdef PENWICK_KEEP_PAGE_LAYOUT
    KeptPageLayout *layout = kept_layout(page);
    if (!layout)
        return std::nullopt;
    page->setPageSize(QSizeF(width, -1));
    // documentSize() alone finishes the layout in calls of about a thousand characters each, and
    // every call passes over all the tables of the page: on a long page that pass is a fifth of
    // the time. A point far down is laid out to in steps that double up to 200,000 characters.
    // (It stays within the range of Qt's fixed-point coordinates; documentSize() does the rest.)
    layout->hitTest(QPointF(0, 1.0e7), Qt::FuzzyHit);
    layout->documentSize();
    layout->built_width = width;
    layout->built_height = layout->dynamicDocumentSize().height();
    return layout->built_height;
#else
    // The preview lays the page out again on adoption; doing it here would be thrown away.
    Q_UNUSED(page);
    Q_UNUSED(width);
    return std::nullopt;
#endif
}

PageAdoption::PageAdoption(QTextDocument *page) : page_(page)
{
#ifdef PENWICK_KEEP_PAGE_LAYOUT
    if (KeptPageLayout *layout = kept_layout(page_))
        layout->adopting = true;
#endif
}

PageAdoption::~PageAdoption()
{
#ifdef PENWICK_KEEP_PAGE_LAYOUT
    if (KeptPageLayout *layout = kept_layout(page_))
        layout->adopting = false;
#endif
}

std::optional<PageLayoutState> page_layout_state(const QTextDocument *page)
{
#ifdef PENWICK_KEEP_PAGE_LAYOUT
    const auto *layout = page ? qobject_cast<const QTextDocumentLayout *>(page->documentLayout()) : nullptr;
    if (!layout)
        return std::nullopt;
    PageLayoutState state;
    state.complete = layout->layoutStatus() == 100;
    state.height = layout->dynamicDocumentSize().height();
    if (const KeptPageLayout *kept = kept_layout(page)) {
        state.built_height = kept->built_height;
        state.kept_layouts = kept->kept_layouts;
    }
    return state;
#else
    Q_UNUSED(page);
    return std::nullopt;
#endif
}
