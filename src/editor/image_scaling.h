#pragma once
#include <QSize>
#include <QString>

// The largest image Penwick decodes, read from the header before any pixel is: 40 megapixels
// (an 8K frame or a full-size photo from most cameras) and 16384 pixels a side. Beyond that a
// decoded copy (8 bytes a pixel in the image library) would take hundreds of megabytes on the
// window's thread, and a small file can declare far more than that.
constexpr int max_image_side = 16384;
constexpr qint64 max_image_pixels = 40'000'000;

// Whether a picture of that size may be decoded: both sides positive and within the limits.
bool image_size_allowed(const QSize &size);

// The header-only size of an image file; invalid when its format gives none or it is no
// regular file.
QSize image_file_size(const QString &path);

// Why a scaled copy of the image is refused before anything is decoded or written: the source
// or the scaled size beyond the limits. Empty when the copy may be made (also when the header
// gives no size: the library's own limits still bound that case).
QString scaled_copy_refusal(const QString &source, double scale);


// The size of a copy scaled by `scale`, each side's fraction dropped (150 % of 333 is 499).
QSize scaled_image_size(const QSize &source, double scale);

// Writes the source image scaled by `scale` to target, resampled with the Lanczos filter to
// exactly scaled_image_size(), in the format the target's extension names (quality 95).
// Fails without writing anything for SVG sources (the library's own SVG renderer is not relied
// on), for targets that are not .png/.jpg/.jpeg/.gif/.bmp, for a size that comes out empty, when
// the library cannot read or write the image, and when it is not in this build.
bool write_scaled_image(const QString &source, const QString &target, double scale, QString *error = nullptr);
