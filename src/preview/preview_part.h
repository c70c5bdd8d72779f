#pragma once
#include <QString>

// A stretch of a long text that renders on its own as it would within the whole: it begins and
// ends where a top-level block may begin (a line at the left margin after a blank line, outside
// fenced code and multi-line HTML), so the preview of a very long manuscript can hold only the
// part the writer is looking at.
struct TextPart
{
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype total = 0;   // the whole text's length
    int first_line = 1;    // 1-based lines of begin and of the part's last character
    int last_line = 1;

    bool whole() const { return begin == 0 && end == total; }
    bool operator==(const TextPart &) const = default;
};

// The part of markdown to show: from the last block start at or before `from`, until the first
// block start at least `characters` further on (or the end). Where no block starts for long (a
// paragraph of a million characters, an unclosed code fence), a part is cut at a line end, or at
// worst inside a line, so it never holds more than four times `characters`.
TextPart preview_part(const QString &markdown, qsizetype from, qsizetype characters);

// The definitions, from elsewhere in the text, of the footnotes the part refers to but does not
// define (a manuscript's notes often stand together at its end): Markdown to append to the
// part, so that its references render as footnotes rather than as their literal labels. Empty
// when the part lacks none.
QString footnotes_from_outside(const QString &markdown, const TextPart &part);

// The notices framing a part in the preview (HTML, escaped): what the page leaves out.
QString preview_part_header(const TextPart &part);
QString preview_part_footer(const TextPart &part);

// Whether a part still serves an editor whose view begins at `top`: the view is not within the
// outer fifth of the part on a side where the text goes on.
bool part_holds_view(const TextPart &part, qsizetype top);
