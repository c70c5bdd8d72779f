#pragma once

class QTextDocument;

// Qt's text layout for a widget measures a document without pages, and it stops for good (an
// endless loop on the UI thread) once the text it lays out passes 8,388,607 pixels: about
// 440,000 lines of the editor's font, which a 10 MB manuscript reaches in a narrow window. Split
// into pages taller than any screen, the same text lays out as usual: a page boundary costs at
// most one line's height of space, every few hundred thousand lines. Only a text that might grow
// that tall gets the pages.
//
// Gives the editor's document that layout, where Qt's own layout class can be extended (its
// private header, for the Qt minor version it was tested with); otherwise leaves it as it is.
// Safe to call again for the same document.
void use_tall_text_layout(QTextDocument *text);

// Whether the document has that layout (paged or not, as its length asks).
bool uses_tall_text_layout(const QTextDocument *text);
