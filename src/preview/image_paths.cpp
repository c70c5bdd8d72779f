/*
 * Rewrites image references so that one path survives Markdown conversion and ends up as a file
 * URL. encode_image_targets works on Markdown before conversion, absolutize_image_sources on the
 * HTML after it. Both decode a path before encoding it again, so escapes already present are not
 * escaped twice. Encoding goes through percent_encode_path_piece, which must receive single
 * pieces, because it would escape a "/" as well.
 */
#include "preview/image_paths.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

namespace {

bool is_unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// "C:" followed by a separator or the end: a Windows drive, absolute on every platform so a
// document written on Windows resolves the same way here.
bool starts_with_drive(const QString &path)
{
    // "C:", "C:/a" and "C:\a" count, "C:a" does not. The size test comes first so that path[2] is
    // never read from a two-character string.
    return path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter()
        && (path.size() == 2 || path[2] == QLatin1Char('/') || path[2] == QLatin1Char('\\'));
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QString percent_encode_path_piece(const QString &piece)
{
    const QByteArray utf8 = piece.toUtf8();
    QString out;
    // Worst case: every byte becomes a three-character escape.
    out.reserve(utf8.size() * 3);
    static const char hex[] = "0123456789ABCDEF";
    for (char c : utf8) {
        if (is_unreserved(c)) {
            out += QLatin1Char(c);
        } else {
            // char may be signed, and a negative value would index outside the digit table. "é" is
            // the bytes C3 A9 and becomes "%C3%A9".
            const auto b = static_cast<unsigned char>(c);
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xF]);
        }
    }
    return out;
}

QString percent_encode_path(const QString &path)
{
    // "/a b//c" splits into "", "a b", "", "c" and comes back as "/a%20b//c".
    QStringList pieces = path.split(QLatin1Char('/'));
    for (QString &piece : pieces) {
        if (!piece.isEmpty())
            piece = percent_encode_path_piece(piece);
    }
    return pieces.join(QLatin1Char('/'));
}

QString image_target_path(const QString &target)
{
    QString path = target;
    if (path.size() >= 2 && path.startsWith(QLatin1Char('<')) && path.endsWith(QLatin1Char('>')))
        path = path.mid(1, path.size() - 2);
    else if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
        path = path.mid(1, path.size() - 2);
    else if (path.size() >= 2 && path.startsWith(QLatin1Char('\'')) && path.endsWith(QLatin1Char('\'')))
        path = path.mid(1, path.size() - 2);
    if (!path.contains(QLatin1Char('%')))
        return path;
    // Decoded as bytes and turned into text only at the end, because one character may be spread
    // over several escapes.
    const QByteArray utf8 = path.toUtf8();
    QByteArray decoded;
    decoded.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // Near the end of the text there is no room for two digits, so both values become -1 and a
        // trailing "%4" is copied literally.
        const int high = i + 2 < utf8.size() ? hex_value(utf8[i + 1]) : -1;
        const int low = i + 2 < utf8.size() ? hex_value(utf8[i + 2]) : -1;
        if (utf8[i] == '%' && high >= 0 && low >= 0) {
            decoded += char(high * 16 + low);
            // Skips the two digits; the loop steps over the "%". Decoded output is not scanned
            // again, so "%2520" gives "%20", not a space.
            i += 2;
        } else {
            decoded += utf8[i];
        }
    }
    return QString::fromUtf8(decoded);
}

const QRegularExpression &image_reference_pattern()
{
    // A target in angle brackets ("<image (1).png>") or double quotes may hold ")"; a bare one
    // ends at the first. The branch reset keeps the target in capture 2 whichever form it has.
    static const QRegularExpression pattern(
        QStringLiteral(R"(!\[([^\]]*)\]\((?|(<[^<>\n]*>)|("[^"\n]*")|([^)]+))\))"));
    return pattern;
}

QString encode_image_targets(const QString &markdown)
{
    const QRegularExpression &image_ref = image_reference_pattern();
    QString out;
    out.reserve(markdown.size() + markdown.size() / 16);
    qsizetype last = 0;
    auto it = image_ref.globalMatch(markdown);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString target = image_target_path(m.captured(2));
        out += QStringView(markdown).mid(last, m.capturedStart() - last);
        // The target is written bare, which works because encoding also escapes parentheses:
        // "![x](<a (1).png>)" becomes "![x](a%20%281%29.png)".
        out += QLatin1String("![") + m.captured(1) + QLatin1String("](") + percent_encode_path(target)
            + QLatin1Char(')');
        last = m.capturedEnd();
    }
    // A match is never empty, so zero means nothing matched and the text can be returned as it is.
    if (last == 0)
        return markdown;
    out += QStringView(markdown).mid(last);
    return out;
}

QString absolute_file_url_for_source(const QString &value, const QString &base_dir)
{
    QString path = QUrl::fromPercentEncoding(value.toUtf8());
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString absolute;
    if (starts_with_drive(path))
        absolute = QDir::cleanPath(path);
    else
        absolute = QDir::cleanPath(QDir(QDir(base_dir).absolutePath()).absoluteFilePath(path));
    absolute.replace(QLatin1Char('\\'), QLatin1Char('/'));

    QStringList pieces = absolute.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QString &piece = pieces[i];
        if (piece.isEmpty())
            continue;
        // Keeps the drive's colon, which would otherwise turn into "%3A".
        if (i == 0 && starts_with_drive(piece) && piece.size() == 2)
            continue;
        piece = percent_encode_path_piece(piece);
    }
    QString joined = pieces.join(QLatin1Char('/'));
    // A POSIX path already starts with "/": "file://" plus it gives the three slashes.
    if (joined.startsWith(QLatin1Char('/')))
        return QLatin1String("file://") + joined;
    return QLatin1String("file:///") + joined;
}

QString absolutize_image_sources(const QString &html, const QString &base_dir)
{
    static const QRegularExpression img_tag(QStringLiteral("<img[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    // data-src= and similar must not count as the source.
    static const QRegularExpression src_attr(QStringLiteral(R"((?<![\w-])src=(["'])([^"']+)\1)"));
    QString out;
    qsizetype last = 0;
    auto it = img_tag.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch tag = it.next();
        QString tag_text = tag.captured(0);
        const QRegularExpressionMatch src = src_attr.match(tag_text);
        if (src.hasMatch()) {
            const QString value = src.captured(2);
            if (!value.startsWith(QLatin1String("file://")) && !value.startsWith(QLatin1String("http://"))
                && !value.startsWith(QLatin1String("https://"))) {
                const QString quote = src.captured(1);
                // The offsets belong to tag_text, not to html. The original quote character can be
                // reused because encoding escapes both kinds of quote inside the URL.
                tag_text.replace(src.capturedStart(), src.capturedLength(),
                                 QLatin1String("src=") + quote + absolute_file_url_for_source(value, base_dir)
                                     + quote);
            }
        }
        out += QStringView(html).mid(last, tag.capturedStart() - last);
        out += tag_text;
        // Counted in html, so a rewritten tag of another length does not shift the copying.
        last = tag.capturedEnd();
    }
    if (last == 0)
        return html;
    out += QStringView(html).mid(last);
    return out;
}
