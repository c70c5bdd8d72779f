#include "preview/nesting_cap.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace {

bool is_void_element(const QString &name)
{
    static const QSet<QString> names = {
        QStringLiteral("area"), QStringLiteral("base"),  QStringLiteral("br"),     QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),   QStringLiteral("img"),    QStringLiteral("input"),
        QStringLiteral("link"), QStringLiteral("meta"),  QStringLiteral("source"), QStringLiteral("track"),
        QStringLiteral("wbr")};
    return names.contains(name);
}

bool is_name_char(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char(':') || c == QLatin1Char('_');
}

// The end of the tag that starts at `from` (one past its ">"), skipping quoted attribute values;
// -1 when the text ends, or another "<" comes, first. Stopping at the next "<" keeps the whole
// pass linear however many unbalanced quotes there are; a tag missed that way is only not
// counted, its text passes unchanged.
qsizetype tag_end(const QString &html, qsizetype from)
{
    QChar quote;
    for (qsizetype i = from; i < html.size(); ++i) {
        const QChar c = html[i];
        if (c == QLatin1Char('<'))
            return -1;
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            return i + 1;
        }
    }
    return -1;
}

struct OpenElement
{
    QString name;
    bool kept;
};

} // namespace

QString cap_html_nesting(const QString &html, int max_depth)
{
    QString out;
    out.reserve(html.size());
    QList<OpenElement> open;
    QHash<QString, int> open_count;  // by name, so a stray closing tag needs no search
    int kept_depth = 0;

    auto pop = [&] {
        const OpenElement top = open.takeLast();
        if (--open_count[top.name] == 0)
            open_count.remove(top.name);
        if (top.kept)
            --kept_depth;
        return top;
    };

    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype lt = html.indexOf(QLatin1Char('<'), i);
        if (lt < 0) {
            out += QStringView(html).mid(i);
            break;
        }
        out += QStringView(html).mid(i, lt - i);
        if (QStringView(html).mid(lt).startsWith(QLatin1String("<!--"))) {
            const qsizetype close = html.indexOf(QLatin1String("-->"), lt + 4);
            const qsizetype end = close < 0 ? html.size() : close + 3;
            out += QStringView(html).mid(lt, end - lt);
            i = end;
            continue;
        }
        const bool closing = lt + 1 < html.size() && html[lt + 1] == QLatin1Char('/');
        qsizetype name_end = lt + (closing ? 2 : 1);
        while (name_end < html.size() && is_name_char(html[name_end]))
            ++name_end;
        const QString name = html.mid(lt + (closing ? 2 : 1), name_end - lt - (closing ? 2 : 1)).toLower();
        const qsizetype end = name.isEmpty() || !name[0].isLetter() ? -1 : tag_end(html, name_end);
        if (end < 0) {
            // Not a tag: a literal "<", written as text so that dropping a tag after it cannot
            // join the two into a new tag (which could open an element past the cap).
            out += QLatin1String("&lt;");
            i = lt + 1;
            continue;
        }
        const QStringView tag = QStringView(html).mid(lt, end - lt);
        i = end;
        if (closing) {
            if (!open_count.contains(name)) {
                out += tag;
                continue;
            }
            // Elements left open inside it end with it, as an HTML reader ends them.
            while (open.last().name != name)
                pop();
            if (pop().kept)
                out += tag;
            continue;
        }
        if (is_void_element(name) || tag.endsWith(QLatin1String("/>"))) {
            out += tag;
            continue;
        }
        const bool kept = kept_depth < max_depth;
        open.append(OpenElement{name, kept});
        ++open_count[name];
        if (kept) {
            ++kept_depth;
            out += tag;
        }
    }
    return out;
}
