#pragma once
#include <QStringView>
#include <QTextBlock>
#include <functional>
#include <optional>

class QTextDocument;

// The editor's text layout, in place of Qt's. Qt's layout places every paragraph below an edit
// again on every keystroke (a fifth of a second ten megabytes into a manuscript); this one lays
// out what an edit changed and keeps the heights of the rest, so an edit costs the same
// anywhere in any text. A paragraph not laid out yet stands where an estimate of its height puts
// it; what is shown is laid out when shown and the rest in short steps, the view kept where it
// is while the text above it is laid out. Safe to call again for the same document.
void use_editor_text_layout(QTextDocument *text);

// Whether the document has that layout.
bool uses_editor_text_layout(const QTextDocument *text);

// Tells the layout where the view's top stands and how to move it by a number of pixels, so
// text laid out above the view (or wrapped anew for a new width) does not move what is shown;
// `refined` is called now and then while estimated heights are made good, and once they all are.
void follow_view(QTextDocument *text, std::function<qreal()> view_top, std::function<void(qreal)> move_view,
                 std::function<void()> refined = {});

// Once the view has taken a new width or font: the line that was at its top goes back there.
void settle_view(QTextDocument *text);

// Whether the text holds anything written right to left (Hebrew, Arabic and the like, or a mark
// or embedding that makes a paragraph so).
bool holds_right_to_left(QStringView text);

// A paragraph's direction is found by reading it up to its first letter, each time it is laid
// out. A text with nothing written right to left is left to right throughout, so it is laid out
// as such without the reading; one with anything right to left goes back to Qt's way. Lays the
// text out again when the direction changes.
void set_left_to_right_only(QTextDocument *text, bool left_to_right_only);
bool is_left_to_right_only(const QTextDocument *text);

// Where a block stands: in the editor's layout always (estimated until laid out), elsewhere once
// it is laid out, nothing before. Asks for no layout: asking Qt's layout for a block further on
// would lay out everything before it at once.
std::optional<qreal> laid_out_top(const QTextDocument *text, const QTextBlock &block);

// The last block (laid out, in Qt's layout) that begins at or above y, found by halving: Qt's own
// hit test walks the blocks from the start (a tenth of a second deep into a long text).
QTextBlock laid_out_block_above(const QTextDocument *text, qreal y);

// How much of the editor's text is laid out, in whole percent of its paragraphs (100 once
// complete); nothing for a document without the editor's layout. Asks for no layout itself.
std::optional<int> laid_out_percent(const QTextDocument *text);
