#pragma once
#include <QtGlobal>
#include <optional>

class QTextDocument;

// A preview page is built and laid out on the page builder's thread at the width the preview
// shows it at. QTextEdit::setDocument lays a document out again from scratch; where Qt's own
// text layout class can be extended (its private header, for the Qt minor version it was tested
// with), the page keeps the builder's layout when the preview adopts it at that same width.
// Without it the preview lays the page out itself after adopting it.

// True when pages keep the builder's layout; false for the plain path (not compiled in, or
// switched off).
bool page_layout_is_kept();
// Switches between the two paths for pages prepared from now on; returns whether the kept path
// is available at all. Lets the same build measure and test both.
bool set_page_layout_kept(bool kept);

// On the builder's thread, before the content goes in.
void prepare_page_layout(QTextDocument *page);
// On the builder's thread, after the content: the whole page laid out at width (when kept).
// Returns the height laid out, or nothing when the page is left for the preview to lay out.
std::optional<qreal> lay_out_page(QTextDocument *page, qreal width);

// Held around QTextEdit::setDocument: the layout request it makes at the unchanged width is the
// one the page may skip.
class PageAdoption
{
public:
    explicit PageAdoption(QTextDocument *page);
    ~PageAdoption();
    PageAdoption(const PageAdoption &) = delete;
    PageAdoption &operator=(const PageAdoption &) = delete;

private:
    QTextDocument *page_;
};

struct PageLayoutState
{
    bool complete = false;      // the layout has reached the end of the page
    qreal height = 0;           // the height laid out so far
    qreal built_height = -1;    // the height the builder's thread laid out (-1: not a kept page)
    int kept_layouts = 0;       // full layout requests skipped because the builder's still held
};
// Without forcing any layout; empty when the layout cannot be inspected.
std::optional<PageLayoutState> page_layout_state(const QTextDocument *page);
