#pragma once
#include <QStringView>
#include <QTextBlock>
#include <optional>

class QTextDocument;

// The editor's text layout: Qt's own, with two changes for long manuscripts.
//
// - Tall texts are laid out in pages. Unpaged, Qt's layout loops for ever once the text passes
//   8,388,607 pixels: about 440,000 lines of the editor's font, which a 10 MB manuscript reaches
//   in a narrow window. In pages taller than any screen the same text lays out as usual; a page
//   boundary costs at most one line's height of space, every few hundred thousand lines. Only a
//   text that might grow that tall gets the pages, because they cost every edit a little.
// - The rest of a long text is laid out in short steps. Qt lays out what the view shows at once
//   and the rest on a timer, in steps that grow to 200,000 characters: a quarter of a second
//   each in which no key is taken.
//
// Where Qt's layout class cannot be extended (its private header, for the Qt minor version it
// was tested with), the document keeps Qt's layout as it is. Safe to call again for the same
// document.
void use_editor_text_layout(QTextDocument *text);

// Whether the document has that layout.
bool uses_editor_text_layout(const QTextDocument *text);

// Whether the text holds anything written right to left (Hebrew, Arabic and the like, or a mark
// or embedding that makes a paragraph so).
bool holds_right_to_left(QStringView text);

// Qt finds each paragraph's direction by reading it up to its first letter, and does so for
// every paragraph below an edit, on every keystroke: a large share of an edit's cost in a long
// text. A text with nothing written right to left is left to right throughout, so it is laid out
// as such without the reading; one with anything right to left goes back to Qt's way. Lays the
// text out again when the direction changes.
void set_left_to_right_only(QTextDocument *text, bool left_to_right_only);
bool is_left_to_right_only(const QTextDocument *text);

// Where a block stands, once it is laid out; nothing before. Asks for no layout: a long text is
// laid out lazily from the top, and asking for a block further on would lay out everything
// before it at once.
std::optional<qreal> laid_out_top(const QTextDocument *text, const QTextBlock &block);

// The last laid-out block that begins at or above y, found by halving: Qt's own hit test walks
// the blocks from the start (a tenth of a second deep into a long text).
QTextBlock laid_out_block_above(const QTextDocument *text, qreal y);

// Tells the view the height laid out so far, so its scroll range reaches what is laid out
// without waiting for the layout's own report.
void report_laid_out_height(QTextDocument *text);

// How much of the text is laid out, in whole percent (100 once complete, also of any text an
// edit's walk passed over); nothing when the layout cannot be inspected. Asks for no layout itself.
std::optional<int> laid_out_percent(const QTextDocument *text);
