#pragma once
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

// How much of the text is laid out, in whole percent (100 once complete); nothing when the
// layout cannot be inspected. Asks for no layout itself.
std::optional<int> laid_out_percent(const QTextDocument *text);
