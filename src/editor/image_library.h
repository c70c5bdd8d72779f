#pragma once
#include <QByteArray>
#include <QSize>
#include <QString>
#include <functional>

// What the image library module offers the program. The module carries the image library and,
// through it, a long chain of codecs; the program loads it only when a copy is first scaled,
// instead of paying for all of them at every start.
struct ImageLibraryCalls
{
    // Given the size the library reads from the image's header, either the size to scale to
    // (an empty text) or why the image is not to be scaled.
    using SizeRule = std::function<QString(const QSize &source, QSize *scaled)>;

    // Decodes `source`, resamples it with the Lanczos filter to the size the rule gives, and
    // encodes it in `format` (the library's name: PNG, JPEG, GIF, BMP) at quality 95.
    bool (*scale)(const QByteArray &source, const QString &format, const SizeRule &rule, QByteArray *encoded,
                  QString *error);
};

// The module's one exported symbol: returns its calls.
using ImageLibraryEntry = const ImageLibraryCalls *(*)();
inline constexpr const char *image_library_entry_name = "penwick_image_library";
