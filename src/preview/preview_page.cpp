/*
 * Wraps converted HTML in a complete page with a fixed style sheet, and supplies a constant page
 * for when there is nothing converted yet. The two pages share no styling, so a change to the look
 * of one has to be repeated in the other.
 */
#include "preview/preview_page.h"

namespace {

// Keep this to ASCII: it is appended as Latin-1, so a UTF-8 character here would come out as
// several wrong ones.
const char kPreviewStyle[] = R"(body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; font-size: 2em; line-height: 1.0; color: #333; max-width: 100%; margin: 0; padding: 20px; }
p { margin: 8px 0; padding: 0; }
h1, h2, h3, h4, h5, h6 { color: #2c3e50; margin-top: 24px; margin-bottom: 8px; }
h1 { border-bottom: 2px solid #3498db; padding-bottom: 5px; }
h2 { border-bottom: 1px solid #bdc3c7; padding-bottom: 5px; }
code { background-color: #f8f9fa; padding: 2px 4px; border-radius: 3px; font-family: 'Courier New', monospace; }
pre { background-color: #f8f9fa; padding: 16px; border-radius: 6px; overflow-x: auto; border-left: 4px solid #3498db; }
blockquote { border-left: 4px solid #3498db; margin: 0; padding-left: 16px; color: #666; }
table { border-collapse: collapse; width: 100%; margin: 16px 0; }
th, td { border: 1px solid #ddd; padding: 8px 12px; text-align: left; }
th { background-color: #f2f2f2; font-weight: bold; }
tr:nth-child(even) { background-color: #f9f9f9; }
a { color: #3498db; text-decoration: none; }
a:hover { text-decoration: underline; }
img { max-width: 100%; height: auto; display: block; margin: 0; }
hr { border: none; border-top: 2px solid #ecf0f1; margin: 20px 0; }
del { text-decoration: line-through; }
)";

} // namespace

QString build_preview_page(const QString &body_fragment)
{
    QString page;
    // The extra 2048 characters cover the style sheet and the tags, so the appends below need no
    // reallocation; outgrowing it costs only time.
    page.reserve(body_fragment.size() + 2048);
    page += QLatin1String("<html>\n<head>\n<meta charset=\"UTF-8\">\n<style>\n");
    page += QLatin1String(kPreviewStyle);
    page += QLatin1String("</style>\n</head>\n<body>\n");
    // Goes in verbatim, so it must already be HTML with its text escaped; an empty fragment still
    // gives a complete page.
    page += body_fragment;
    page += QLatin1String("\n</body>\n</html>");
    return page;
}

QString placeholder_page()
{
    return QStringLiteral(
        "<html>\n<head>\n<meta charset=\"UTF-8\">\n<style>\n"
        "body { font-family: Arial, sans-serif; padding: 20px; }\n"
        "h1, h2, h3, h4, h5, h6 { color: #2c3e50; }\n"
        "code { background: #f8f9fa; padding: 2px 4px; border-radius: 3px; }\n"
        "pre { background: #f8f9fa; padding: 16px; border-radius: 6px; }\n"
        "blockquote { border-left: 4px solid #3498db; padding-left: 16px; color: #666; }\n"
        "</style>\n</head>\n<body>\n"
        "<h2>Preview will appear here...</h2>\n"
        "<p>Start typing in the editor to see live preview!</p>\n"
        "</body>\n</html>");
}
