#pragma once
#include <QSize>
#include <QString>

// The size of a copy scaled by `scale`, each side's fraction dropped (150 % of 333 is 499).
QSize scaled_image_size(const QSize &source, double scale);

// Writes the source image scaled by `scale` to target, resampled with the Lanczos filter to
// exactly scaled_image_size(), in the format the target's extension names (quality 95).
// Fails without writing anything for SVG sources (the library's own SVG renderer is not relied
// on), for targets that are not .png/.jpg/.jpeg/.gif/.bmp, for a size that comes out empty, when
// the library cannot read or write the image, and when it is not in this build.
bool write_scaled_image(const QString &source, const QString &target, double scale, QString *error = nullptr);
