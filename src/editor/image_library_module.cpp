// The image library module: built as a shared module of its own, never into the core library.
#include "editor/image_library.h"
#include "editor/image_scaling.h"

#include <Magick++.h>
#include <mutex>

namespace {

// Bounds what the library may take (memory, mapped memory, no disk cache, width, height and
// pixels of any one image) so no image can exhaust the machine.
void limit_resources()
{
    static std::once_flag limited;
    std::call_once(limited, [] {
        Magick::InitializeMagick(nullptr);
        using namespace MagickLib;
        constexpr magick_int64_t mebibyte = 1024 * 1024;
        // Two images of the largest size at 8 bytes a pixel, with room for the resize's own copy.
        SetMagickResourceLimit(MemoryResource, 1024 * mebibyte);
        SetMagickResourceLimit(MapResource, 1024 * mebibyte);
        // No pixel cache on disk: what does not fit in memory fails instead of filling the disk.
        SetMagickResourceLimit(DiskResource, 0);
        SetMagickResourceLimit(WidthResource, max_image_side);
        SetMagickResourceLimit(HeightResource, max_image_side);
        SetMagickResourceLimit(PixelsResource, max_image_pixels);
    });
}

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

bool scale(const QByteArray &source, const QString &format, const ImageLibraryCalls::SizeRule &rule,
           QByteArray *encoded, QString *error)
{
    limit_resources();
    try {
        Magick::Image image;
        image.quiet(true);  // warnings (odd chunks and the like) do not stop a readable image
        const Magick::Blob blob(source.constData(), size_t(source.size()));
        // The header first: a small file may declare a picture far beyond what can be decoded.
        image.ping(blob);
        QSize size;
        const QString refusal = rule(QSize(int(image.columns()), int(image.rows())), &size);
        if (!refusal.isEmpty())
            return fail(error, refusal);
        image.read(blob);
        Magick::Geometry geometry(unsigned(size.width()), unsigned(size.height()));
        geometry.aspect(true);
        image.filterType(Magick::LanczosFilter);
        image.resize(geometry);
        image.quality(95);
        Magick::Blob out;
        image.write(&out, format.toStdString());
        *encoded = QByteArray(static_cast<const char *>(out.data()), qsizetype(out.length()));
    } catch (const std::exception &e) {
        return fail(error, QString::fromLocal8Bit(e.what()));
    }
    return true;
}

const ImageLibraryCalls calls = {&scale};

} // namespace

extern "C" __attribute__((visibility("default"))) const ImageLibraryCalls *penwick_image_library()
{
    return &calls;
}
