#pragma once
#include <QString>

// How deeply elements may nest in what the preview shows. The preview's rich-text engine spends
// time that grows faster than the square of the depth on every element, so a short document of
// a few thousand nested quote or list markers would freeze the window for minutes on each
// refresh. Real documents stay far below this (a list nested ten deep is about twenty elements).
constexpr int max_preview_nesting = 48;

// The HTML with every element that would open deeper than max_depth dropped together with its
// closing tag: the content stays, in document order, flattened into the deepest allowed level.
// Comments, void elements and text pass unchanged; a closing tag without an opening one passes
// as it is. Takes time linear in the length of the text.
QString cap_html_nesting(const QString &html, int max_depth = max_preview_nesting);
