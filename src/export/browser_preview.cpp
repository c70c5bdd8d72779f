/*
 * Lets an HTML page be opened from a temporary folder by bringing its local images along.
 * process_page passes each img tag to process_image_path, which finds the file under base_dir_,
 * copies it to the same relative place under temp_dir_ and writes the tag anew. If no copy can be
 * made, the tag points to the original instead. Images under "resources" share one copy of the
 * whole folder, remembered in copied_folders_, so one object should serve one temporary folder.
 * Failed copies are logged and the page goes on.
 */
#include "export/browser_preview.h"

#include "documents/file_copy.h"

#include "core/console.h"
#include "preview/image_paths.h"
#include "preview/preview_image_cache.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <stdexcept>

namespace {

const QString kTag = QStringLiteral("preview_in_browser");
const QString kResources = QStringLiteral("resources");

#ifdef Q_OS_WIN
// process_image_path turns the foreign separator into this one first, so directory_part has to
// look for a single character.
constexpr QChar kSeparator = QLatin1Char('\\');
constexpr QChar kForeignSeparator = QLatin1Char('/');
#else
constexpr QChar kSeparator = QLatin1Char('/');
constexpr QChar kForeignSeparator = QLatin1Char('\\');
#endif

QString directory_part(const QString &path)
{
    const qsizetype cut = path.lastIndexOf(kSeparator);
    if (cut < 0)
        return {};
    // "a/b.png" gives "a" and "b.png" gives nothing, but for "/b.png" the root itself is kept, or
    // the path would pass for a relative one.
    return cut == 0 ? path.left(1) : path.left(cut);
}

bool lies_inside(const QString &path, const QString &dir)
{
    // The added slash keeps "/tmp/page2" from counting as inside "/tmp/page". Paths are compared
    // as text once ".." is folded, so both must be absolute.
    return QDir::cleanPath(path).startsWith(QDir::cleanPath(dir) + QLatin1Char('/'));
}

} // namespace

QString create_browser_preview_dir()
{
    QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("markdown_preview_XXXXXX")));
    if (!dir.isValid())
        throw std::runtime_error(
            QStringLiteral("cannot create a temporary directory: %1").arg(dir.errorString()).toStdString());
    // Otherwise the folder would be deleted as soon as dir goes out of scope at the return.
    dir.setAutoRemove(false);
    return QDir(dir.path()).absolutePath();
}

bool copy_file_with_metadata(const QString &source, const QString &target, QString *error)
{
    const QFileInfo existing(target);
    // exists() follows links and is false for a link whose target is gone, hence the second test.
    // Removing a link leaves the file it points to alone.
    if ((existing.exists() || existing.isSymLink()) && !QFile::remove(target)) {
        *error = QStringLiteral("cannot replace %1").arg(target);
        return false;
    }
    // Kept apart from the caller's error, so a copy that succeeds cannot disturb the message
    // copy_tree_with_metadata holds for an entry it skipped.
    QString note;
    if (!copy_file_unchanged(source, target, &note)) {
        *error = note;
        return false;
    }
    return true;
}

// A folder that cannot be made or a file that cannot be copied ends the work at once, leaving what
// was already copied. An entry that is no regular file is passed over, but the result is still
// false.
bool copy_tree_with_metadata(const QString &source, const QString &target, QString *error)
{
    if (!QDir().mkpath(target)) {
        *error = QStringLiteral("cannot create %1").arg(target);
        return false;
    }
    const QDir from(source);
    // System entries are listed so that pipes and devices show up as skipped instead of going
    // unnoticed. Links to folders are not descended into, which also rules out endless loops.
    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    bool complete = true;
    while (it.hasNext()) {
        const QString path = it.next();
        // For source "/doc/resources", the file "/doc/resources/a/b.png" lands at "a/b.png" under
        // the target.
        const QString destination = QDir(target).filePath(from.relativeFilePath(path));
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(destination)) {
                *error = QStringLiteral("cannot create %1").arg(destination);
                return false;
            }
        } else if (!it.fileInfo().isFile()) {
            // Reading a named pipe or a device would block the window; the rest is still copied.
            *error = QStringLiteral("not a regular file: %1").arg(path);
            complete = false;
        } else if (!copy_file_with_metadata(path, destination, error)) {
            return false;
        }
    }
    return complete;
}

// Both folders are made absolute so that lies_inside can compare them and a later change of
// working directory has no effect.
BrowserPreviewImages::BrowserPreviewImages(const QString &base_dir, const QString &temp_dir)
    : base_dir_(QDir(base_dir).absolutePath()), temp_dir_(QDir(temp_dir).absolutePath())
{
}

QString BrowserPreviewImages::process_page(const QString &html)
{
    static const QRegularExpression img_tag(QStringLiteral("<img[^>]*>"));
    QString out;
    qsizetype last = 0;
    auto it = img_tag.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch tag = it.next();
        // Text between the tags is passed through unchanged; last marks how far the page has been
        // written.
        out += QStringView(html).mid(last, tag.capturedStart() - last);
        out += process_image_path(tag.captured(0));
        last = tag.capturedEnd();
    }
    out += QStringView(html).mid(last);
    return out;
}

bool BrowserPreviewImages::copy_single_image(const QString &source, const QString &relative_dir)
{
    const QString target_dir =
        relative_dir.isEmpty() ? temp_dir_ : QDir::cleanPath(QDir(temp_dir_).filePath(relative_dir));
    const QString target = QDir(target_dir).filePath(QFileInfo(source).fileName());
    // Tested before any folder is created. With the page in "/tmp/p", an image "../x.png" would
    // land at "/tmp/x.png", so it is refused and the caller links to the original.
    if (!lies_inside(target, temp_dir_)) {
        console::log(kTag, QStringLiteral("Image outside the preview folder, linked in place: %1").arg(source));
        return false;
    }
    QString error;
    if (!QDir().mkpath(target_dir))
        error = QStringLiteral("cannot create %1").arg(target_dir);
    if (error.isEmpty() && copy_file_with_metadata(source, target, &error)) {
        console::log(kTag, QStringLiteral("Copied image: %1 -> %2").arg(source, target));
        return true;
    }
    console::log(kTag, QStringLiteral("Error copying image %1: %2").arg(source, error));
    return false;
}

QString BrowserPreviewImages::process_image_path(const QString &tag)
{
    // data-src= and similar attributes are not the source.
    static const QRegularExpression src_attr(QStringLiteral("(?<![\\w-])src=([\"'])([^\"']+)[\"']"));
    const QRegularExpressionMatch src = src_attr.match(tag);
    if (!src.hasMatch())
        return tag;
    const QString quote = src.captured(1);
    const QString found = src.captured(2);
    // These sources are complete addresses and work from any folder, so the tag stays as it is.
    if (found.startsWith(QLatin1String("file://")) || found.startsWith(QLatin1String("http://"))
        || found.startsWith(QLatin1String("https://")))
        return tag;

    // The page holds the address in encoded form and the disk the plain name: "my%20map.png" has
    // to become "my map.png" to be found.
    QString relative = QUrl::fromPercentEncoding(found.toUtf8());
    relative.replace(kForeignSeparator, kSeparator);
    const QString absolute = QDir::cleanPath(QDir(base_dir_).absoluteFilePath(relative));
    if (!QFileInfo(absolute).isFile()) {
        console::log(kTag, QStringLiteral("Image not found: %1").arg(QDir::toNativeSeparators(absolute)));
        return tag;
    }
    if (!PreviewImageCache::readable_file(absolute)) {
        console::log(kTag, QStringLiteral("Image too large to copy, linked in place: %1").arg(QDir::toNativeSeparators(absolute)));
        return tag;
    }

    const QString relative_dir = directory_part(relative);
    // A copy for the test alone: "./resources" is reduced to "resources", while relative_dir keeps
    // its form for the copy.
    QString compared = relative_dir;
    compared.remove(QStringLiteral("./"));
    compared.remove(QStringLiteral(".\\"));
    // The separator is part of the test so that a folder named "resources2" is not taken for
    // "resources".
    const bool under_resources = compared == kResources || compared.startsWith(kResources + kSeparator)
        || compared.startsWith(kResources + QLatin1Char('/'));

    bool reachable = true;
    if (under_resources) {
        const QString folder = QDir(base_dir_).filePath(kResources);
        if (!copied_folders_.contains(kResources) && QFileInfo(folder).isDir()) {
            const QString target = QDir(temp_dir_).filePath(kResources);
            QString error;
            if (copy_tree_with_metadata(folder, target, &error)) {
                // Recorded only after a complete copy. After a failed one, the next image under
                // the folder tries the whole copy again.
                copied_folders_.insert(kResources);
                console::log(kTag, QStringLiteral("Copied resources directory: %1 -> %2").arg(folder, target));
            } else {
                console::log(kTag, QStringLiteral("Error copying resources directory %1: %2").arg(folder, error));
            }
        }
        // The folder copy normally brought it; a failed copy or a path that leaves the folder
        // again ("resources/../x.png") needs the image on its own.
        const QString expected = QDir::cleanPath(QDir(temp_dir_).filePath(relative));
        // For "resources/../x.png" the expected place is "x.png" beside the page, which the folder
        // copy does not fill, so the file is copied alone.
        if (!lies_inside(expected, temp_dir_) || !QFileInfo(expected).isFile())
            reachable = copy_single_image(absolute, relative_dir);
    } else {
        reachable = copy_single_image(absolute, relative_dir);
    }

    QString new_source;
    if (reachable) {
        // The decoded path goes back into the tag, since the copy lies at the same relative place.
        // Backslashes become slashes, as an address needs them.
        new_source = relative;
        new_source.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // A decoded quote would end the attribute early, and the browser drops line breaks and
        // other control characters from an address, so those stay encoded.
        QString kept;
        // Only the quote that encloses this attribute matters: a"b.png in double quotes gets its
        // quote encoded, while a single quote there stays.
        for (const QChar c : std::as_const(new_source)) {
            if (c == quote.front() || c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar(0x2028)
                || c == QChar(0x2029))
                kept += percent_encode_path_piece(QString(c));
            else
                kept += c;
        }
        new_source = kept;
    } else {
        // Not beside the page: refer to the original where it lies, as the live preview does.
        new_source = absolute_file_url_for_source(found, base_dir_);
    }
    QString result = tag;
    // The offsets were measured in tag, so this has to be the first change made to its copy. Other
    // attributes, such as alt or width, are left untouched.
    result.replace(src.capturedStart(), src.capturedLength(), QStringLiteral("src=") + quote + new_source + quote);
    return result;
}
