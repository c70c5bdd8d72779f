#include "editor/image_scaling.h"

#include "documents/atomic_file.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <cmath>

#ifdef PENWICK_HAVE_MAGICK
#include "editor/image_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <mutex>
#endif

namespace {

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// The library would quietly write PNG for any extension it does not know, so the format is
// chosen here from the extensions an image copy may carry.
QString format_for_extension(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return QStringLiteral("PNG");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QStringLiteral("JPEG");
    if (suffix == QLatin1String("gif"))
        return QStringLiteral("GIF");
    if (suffix == QLatin1String("bmp"))
        return QStringLiteral("BMP");
    return QString();
}

#ifdef PENWICK_HAVE_MAGICK
// The module is looked for only beside the executable (where an installation puts it, then
// where a build tree does), never on a search path a user's environment could change.
const ImageLibraryCalls *image_library(QString *why)
{
    static std::once_flag once;
    static const ImageLibraryCalls *calls = nullptr;
    static QString failure;
    std::call_once(once, [] {
        const QDir bin(QCoreApplication::applicationDirPath());
        const QString name = QStringLiteral(PENWICK_IMAGE_LIBRARY_FILE);
        QStringList tried;
        for (const QString &folder : {QStringLiteral(PENWICK_MODULES_FROM_BIN), QStringLiteral("../lib/penwick")}) {
            const QString path = QDir::cleanPath(bin.filePath(folder + QLatin1Char('/') + name));
            if (tried.contains(path))
                continue;
            tried << path;
            if (!QFileInfo(path).isFile())
                continue;
            QLibrary module(path);
            // Bound at once, so a module missing a library fails here rather than mid-scale.
            module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
            const auto entry = reinterpret_cast<ImageLibraryEntry>(module.resolve(image_library_entry_name));
            if (entry && (calls = entry()))
                return;
            failure = QStringLiteral("The image library module could not be loaded: %1").arg(module.errorString());
            return;
        }
        failure = QStringLiteral("The image library module is missing (looked for %1)").arg(tried.join(QStringLiteral(", ")));
    });
    if (!calls && why)
        *why = failure;
    return calls;
}
#endif

} // namespace

bool image_size_allowed(const QSize &size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= max_image_side
        && size.height() <= max_image_side && qint64(size.width()) * size.height() <= max_image_pixels;
}

QSize image_file_size(const QString &path)
{
    // A named pipe or device would block the window while its "header" is read.
    if (!QFileInfo(path).isFile())
        return QSize();
    QImageReader reader(path);
    return reader.size();
}

QString scaled_copy_refusal(const QString &source, double scale)
{
    const QSize size = image_file_size(source);
    if (!size.isValid())
        return QString();
    auto too_large = [](const QString &what, const QSize &s) {
        return QStringLiteral("%1 is too large: %2 x %3 pixels (at most %4 pixels a side and %5 megapixels)")
            .arg(what).arg(s.width()).arg(s.height()).arg(max_image_side).arg(max_image_pixels / 1'000'000);
    };
    if (!image_size_allowed(size))
        return too_large(QStringLiteral("The image"), size);
    const QSize scaled = scaled_image_size(size, scale);
    if (scaled.width() > 0 && scaled.height() > 0 && !image_size_allowed(scaled))
        return too_large(QStringLiteral("The scaled image"), scaled);
    return QString();
}

QSize scaled_image_size(const QSize &source, double scale)
{
    // The small allowance keeps 60 % of 10 at 6 although 0.6 * 10 is a hair below it in binary.
    auto side = [scale](int length) { return int(std::floor(double(length) * scale + 1e-9)); };
    return QSize(side(source.width()), side(source.height()));
}

bool write_scaled_image(const QString &source, const QString &target, double scale, QString *error)
{
    if (QFileInfo(source).suffix().toLower() == QLatin1String("svg"))
        return fail(error, QStringLiteral("SVG images are not scaled: %1").arg(source));
    const QString format = format_for_extension(target);
    if (format.isEmpty())
        return fail(error, QStringLiteral("No image format for the extension of %1").arg(target));
#ifdef PENWICK_HAVE_MAGICK
    QString unavailable;
    const ImageLibraryCalls *library = image_library(&unavailable);
    if (!library)
        return fail(error, unavailable);

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Cannot open %1: %2").arg(source, in.errorString()));
    const QByteArray bytes = in.readAll();
    in.close();

    const auto rule = [scale, &source](const QSize &source_size, QSize *size) {
        *size = scaled_image_size(source_size, scale);
        if (!image_size_allowed(source_size) || (size->width() > 0 && size->height() > 0 && !image_size_allowed(*size)))
            return QStringLiteral("Image too large to scale: %1 x %2 pixels")
                .arg(source_size.width()).arg(source_size.height());
        // A zero side would not fail in the library: it would write the image at its old size.
        if (size->width() <= 0 || size->height() <= 0)
            return QStringLiteral("Scaled size %1x%2 of %3 is empty").arg(size->width()).arg(size->height()).arg(source);
        return QString();
    };
    QByteArray encoded;
    if (!library->scale(bytes, format, rule, &encoded, error))
        return false;
    if (encoded.isEmpty())
        return fail(error, QStringLiteral("The image library wrote nothing for %1").arg(target));
    QString write_error;
    if (!write_file_atomically(target, encoded, &write_error))
        return fail(error, write_error);
    if (!QFileInfo(target).isFile())
        return fail(error, QStringLiteral("Scaled image missing after writing %1").arg(target));
    return true;
#else
    Q_UNUSED(scale);
    return fail(error, QStringLiteral("The image library is not available"));
#endif
}
