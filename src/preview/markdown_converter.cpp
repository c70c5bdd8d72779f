#include "preview/markdown_converter.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

constexpr int kOptions = CMARK_OPT_UNSAFE | CMARK_OPT_FOOTNOTES | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE;

struct ParserFree { void operator()(cmark_parser *p) const { cmark_parser_free(p); } };
struct NodeFree { void operator()(cmark_node *n) const { cmark_node_free(n); } };
struct TextFree { void operator()(char *t) const { cmark_get_default_mem_allocator()->free(t); } };

// The library keeps the characters its extensions react to in one table for the whole process,
// adds them when a parse reaches its inline content and takes them out again after: two parses
// at once would blind each other. One parse at a time, whichever thread asks.
std::mutex &parse_mutex()
{
    static std::mutex mutex;
    return mutex;
}

void ensure_extensions_registered()
{
    static std::once_flag once;
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

} // namespace

MarkdownConverter::MarkdownConverter()
{
    ensure_extensions_registered();
}

std::string MarkdownConverter::to_html_utf8(const std::string &markdown) const
{
    const std::lock_guard<std::mutex> one_at_a_time(parse_mutex());
    std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(kOptions));
    if (!parser)
        throw std::runtime_error("cannot create the Markdown parser");
    for (const char *name : {"table", "strikethrough"}) {
        cmark_syntax_extension *ext = cmark_find_syntax_extension(name);
        if (!ext || !cmark_parser_attach_syntax_extension(parser.get(), ext))
            throw std::runtime_error(std::string("Markdown extension missing: ") + name);
    }
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    std::unique_ptr<cmark_node, NodeFree> doc(cmark_parser_finish(parser.get()));
    if (!doc)
        throw std::runtime_error("Markdown parsing failed");
    std::unique_ptr<char, TextFree> html(
        cmark_render_html(doc.get(), kOptions, cmark_parser_get_syntax_extensions(parser.get())));
    if (!html)
        throw std::runtime_error("HTML rendering failed");
    return std::string(html.get());
}

QString MarkdownConverter::to_html(const QString &markdown) const
{
    const QByteArray utf8 = markdown.toUtf8();
    return QString::fromStdString(to_html_utf8(std::string(utf8.constData(), size_t(utf8.size()))));
}
