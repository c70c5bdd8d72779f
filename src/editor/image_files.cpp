#include "editor/image_files.h"

#include "preview/image_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef PENWICK_HAVE_MAGICK
bool IMAGE_LIBRARY_AVAILABLE = true;
#else
bool IMAGE_LIBRARY_AVAILABLE = false;
#endif

const QStringList &image_file_extensions()
{
    static const QStringList extensions = {QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                           QStringLiteral(".gif"), QStringLiteral(".bmp"), QStringLiteral(".svg")};
    return extensions;
}

bool has_image_extension(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return !suffix.isEmpty() && image_file_extensions().contains(QLatin1Char('.') + suffix);
}

namespace {

bool is_line_break(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029);
}

bool is_hex_digit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

} // namespace

QString escape_image_path(const QString &image_path)
{
    QString out;
    out.reserve(image_path.size());
    for (qsizetype i = 0; i < image_path.size(); ++i) {
        const QChar c = image_path[i];
        if (is_line_break(c)) {
            out += percent_encode_path_piece(QString(c));
        } else if (c == QLatin1Char('%') && i + 2 < image_path.size() && is_hex_digit(image_path[i + 1])
                   && is_hex_digit(image_path[i + 2])) {
            // A name that itself holds "%41" must not be read back as "A".
            out += QLatin1String("%25");
        } else {
            out += c;
        }
    }
    // A name that itself starts with "<" and ends with ">" would read back as the angle-bracket
    // form without them.
    if (out.size() >= 2 && out.startsWith(QLatin1Char('<')) && out.endsWith(QLatin1Char('>')))
        out.replace(0, 1, QStringLiteral("%3C"));
    return out;
}

QString format_image_markdown(const QString &alt_text, const QString &image_path)
{
    // A reference never spans lines: the rules that find references stop at a line break.
    QString alt = alt_text;
    for (QChar &c : alt) {
        if (is_line_break(c))
            c = QLatin1Char(' ');
    }
    QString path = escape_image_path(image_path);
    if (path.contains(QLatin1Char('(')) || path.contains(QLatin1Char(')'))) {
        // "image (1).png", the usual name of a second download: a bare ")" would end the
        // reference early. The angle-bracket form is what other Markdown readers take too; a name
        // that also holds "<" or ">" cannot use it and gets its parentheses escaped instead.
        if (!path.contains(QLatin1Char('<')) && !path.contains(QLatin1Char('>')))
            return QStringLiteral("![%1](<%2>)").arg(alt, path);
        path.replace(QLatin1Char('('), QLatin1String("%28")).replace(QLatin1Char(')'), QLatin1String("%29"));
    }
    if (path.contains(QLatin1Char(' ')))
        return QStringLiteral("![%1](\"%2\")").arg(alt, path);
    return QStringLiteral("![%1](%2)").arg(alt, path);
}

std::optional<QString> relative_image_path(const QString &image_path, const QString &base_dir)
{
    if (image_path.isEmpty())
        return std::nullopt;
    const QDir base(QFileInfo(base_dir).absoluteFilePath());
    const QString relative = base.relativeFilePath(QFileInfo(image_path).absoluteFilePath());
    // QDir hands back the absolute path when nothing relative leads there (another drive).
    if (relative.isEmpty() || QDir::isAbsolutePath(relative))
        return std::nullopt;
    return QDir::fromNativeSeparators(relative);
}

QString image_alt_text(const QString &image_path)
{
    return QFileInfo(image_path).completeBaseName();
}

QList<ImageReference> find_image_references(const QString &text)
{
    // The target as the preview reads it (image_reference_pattern): in angle brackets or double
    // quotes it may hold ")", otherwise it ends at the first one.
    static const QRegularExpression reference(QStringLiteral(
        "!\\[[^\\n\\r\\x{2028}\\x{2029}]*?\\]\\("
        "(?|(<[^<>\\n\\r\\x{2028}\\x{2029}]*>)|(\"[^\"\\n\\r\\x{2028}\\x{2029}]*\")|([^\\n\\r\\x{2028}\\x{2029}]*?))\\)"));
    QList<ImageReference> found;
    if (!text.contains(QLatin1Char('!')))
        return found;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        found.append(ImageReference{m.captured(0), m.captured(1)});
    }
    return found;
}

QStringList existing_image_files(const QString &text, const QString &base_dir)
{
    QStringList files;
    for (const ImageReference &reference : find_image_references(text)) {
        const QString target = reference.target.trimmed();
        const QString decoded = image_target_path(target);
        // Only the quotes removed: each "%" escaped first comes back as itself.
        const QString as_written = image_target_path(QString(target).replace(QLatin1Char('%'), QStringLiteral("%25")));
        // The decoded name first, as the preview shows it; then the name exactly as written, for
        // a file that really has a "%41" in its name from before such names were escaped.
        for (const QString &candidate : {decoded, as_written}) {
            QString path = candidate;
            if (path.isEmpty())
                continue;
            if (!QDir::isAbsolutePath(path))
                path = QDir::cleanPath(QDir(base_dir).absoluteFilePath(QDir::fromNativeSeparators(path)));
            if (QFileInfo(path).isFile()) {
                files.append(path);
                break;
            }
        }
    }
    return files;
}

QString next_free_file_name(const QString &dir, const QString &file_name)
{
    const QDir folder(dir);
    auto taken = [&folder](const QString &name) {
        const QFileInfo info(folder.filePath(name));
        return info.exists() || info.isSymLink();
    };
    if (!taken(file_name))
        return file_name;
    const QFileInfo info(file_name);
    const QString base = info.completeBaseName();
    const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1_%2%3").arg(base).arg(n).arg(ext);
        if (!taken(candidate))
            return candidate;
    }
}

QString image_deletion_question(const QStringList &image_paths)
{
    if (image_paths.size() == 1)
        return QStringLiteral("画像ファイル '%1' を削除しますか？").arg(QFileInfo(image_paths.front()).fileName());
    QStringList lines;
    for (const QString &path : image_paths)
        lines.append(QStringLiteral("  - ") + QFileInfo(path).fileName());
    return QStringLiteral("以下の画像ファイルを削除しますか？\n\n") + lines.join(QLatin1Char('\n'));
}

