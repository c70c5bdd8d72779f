#pragma once
#include <vector>
#include <QString>

// A deterministic Markdown document of about target_bytes UTF-8 bytes: headings, paragraphs with
// inline marks, nested lists, tables, fenced code, images with relative paths (spaces, Japanese
// folder names), raw HTML, footnotes and Japanese text. The same size always gives the same text.
QString generate_markdown_document(qsizetype target_bytes);

// The document sizes in KB named on a benchmark's command line, or `defaults` when none is.
std::vector<qsizetype> sizes_from_arguments(int argc, char *argv[], std::vector<qsizetype> defaults);
