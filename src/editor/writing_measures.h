#pragma once
#include <QList>
#include <QString>

// The structure and the length of a manuscript, worked out from its text alone.

struct Heading
{
    int level = 1;      // 1..6
    QString title;      // without the markers
    qsizetype position = 0;  // where its line starts in the text
};

// ATX ("# Title", closing "#"s dropped) and setext ("Title" over "===" or "---") headings, in
// order. Lines inside fenced code blocks (``` or ~~~, closed by a fence of the same kind at least
// as long) and indented code are not headings; "---" after a blank line is a rule, not a heading.
QList<Heading> extract_headings(const QString &text);

// The heading the caret is under: the last one starting at or before `position`; -1 when none.
int heading_at(const QList<Heading> &headings, qsizetype position);

struct TextCounts
{
    qsizetype characters = 0;           // without markup and without white space (文字数)
    qsizetype characters_with_spaces = 0;  // without markup, spaces counted, line breaks not
    qsizetype latin_words = 0;
    qsizetype lines = 0;
    qsizetype paragraphs = 0;
    qsizetype manuscript_pages = 0;     // 400-character sheets (20 × 20)
    bool operator==(const TextCounts &) const = default;
};

// The text as a reader sees it: heading and list markers, emphasis, code fences, link and image
// syntax, table pipes and HTML tags dropped; the words stay.
QString strip_markdown(const QString &text);

// Counts of `text` (Markdown). A character is a grapheme cluster, so an emoji sequence or a letter
// with combining marks counts once. Manuscript pages follow the usual rule: every line break
// starts a new line of 20 cells, and 20 lines fill a sheet.
TextCounts count_text(const QString &text);

// Only the characters, for a selection: grapheme clusters, markup and white space left out.
qsizetype count_characters(const QString &text);
