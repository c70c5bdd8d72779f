#pragma once
#include <QString>

// Past some length a whole preview page costs more than it gives: the page is built by Qt's
// rich-text import and layout, whose time and memory grow faster than the text (a 2 MB
// manuscript took 14 s and 550 MB, 10 MB did not finish in four minutes and passed 2 GB). Above
// the limit the preview holds only the part of the text around what the editor shows, and
// follows the writer through the text.
struct PreviewLimits
{
    qsizetype characters = 1'000'000;
    // About how much text such a part holds: a page of it is built in about a second.
    qsizetype part_characters = 150'000;
    // Below the limit but above this, a whole page takes more than a second: a page of the part
    // around the editor's view is shown first, until the whole page is ready.
    qsizetype part_first_from = 400'000;
};

// The status bar's words when the preview starts showing only a part.
QString preview_part_message(qsizetype characters, const PreviewLimits &limits);
