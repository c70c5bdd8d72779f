#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// The texts the MarkDown menu writes. Each takes the selected text as the editor gives it
// (line breaks as U+2029) and returns what replaces it; an empty selection gets the placeholder.

// "**S**", or S without its stars when it is already bold ("****" gives an empty text).
QString bold_text(const QString &selected);
QString italic_text(const QString &selected);
// "[name](url)" for a selection in link form ("name, www.x.com"), else "[S](url)".
QString link_text(const QString &selected);
// Every line prefixed "> ", blank lines reduced to ">".
QString quote_text(const QString &selected);
// The file URL keeps the path as typed (no percent-encoding), only with "/" as separator.
// Without a chosen path the URL is a placeholder.
QString file_link_text(const QString &selected, const std::optional<QString> &path);
QString table_template();
QString code_block_text(const QString &selected);
QString color_text(const QString &color, const QString &selected);
QString horizontal_rule_text();
QString line_break_text();

// Accepts the usual schemes and "www." as given, or anything with an inner dot.
bool is_valid_url(const QString &url);
// Exactly one comma, with a valid URL after it.
bool is_link_format(const QString &text);

struct LinkParts
{
    QString display;
    QString url;
    bool operator==(const LinkParts &) const = default;
};
// Both parts trimmed; "www." gains "https://", every other address stays as typed.
// Empty when the text is not in link form.
std::optional<LinkParts> parse_link_format(const QString &text);

// Splits at line feeds, carriage returns (CR LF counts once), U+2029 and U+2028.
QStringList split_selected_lines(const QString &text);

struct HeadingCycle
{
    QString line;   // the caret's line with its marker cycled
    QString level;  // "H1" to "H6", for the status bar
    bool operator==(const HeadingCycle &) const = default;
};
// The next heading level for a line that already starts with "#" (after leading white space):
// one to five hashes go one deeper, six wrap to one; any other "#" start has its first "# "
// deepened (if any) and reports H2. Empty when the line is no heading at all.
std::optional<HeadingCycle> cycle_heading(const QString &line);
