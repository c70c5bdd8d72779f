#pragma once
#include <QString>
#include <QStringList>

// The non-empty, trimmed lines of a selection. Lines end at any run of line feeds, carriage
// returns, paragraph separators (how a selection carries its line breaks) or line separators,
// so blank lines and CR LF pairs never make rows of their own.
QStringList csv_rows(const QString &text);

// At least two lines, all with the same number of commas, and that number at least one.
// There is no quoting: every comma separates cells.
bool is_csv_text(const QString &text);

// A Markdown table with the first line as header; the separator under each header cell is as
// wide as the cell with a space on each side, counted in characters (code points), so CJK and
// characters outside the BMP count as one. Rows with fewer cells are padded with empty ones.
// Text of fewer than two lines comes back unchanged.
QString csv_to_markdown_table(const QString &csv_text);
