#pragma once
#include <QString>
#include <string>

// The one Markdown-to-HTML converter: raw HTML passes, double-tilde strikethrough, footnotes and
// pipe tables; no other extension and no hard breaks. Returns an HTML fragment.
class MarkdownConverter
{
public:
    MarkdownConverter();
    QString to_html(const QString &markdown) const;
    std::string to_html_utf8(const std::string &markdown) const;
};
