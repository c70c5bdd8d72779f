#include "export/image_pdf.h"

#include "export/pdf_writer.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryFile>
#include <cmath>

QList<ImagePageSlice> plan_image_pdf_pages(int width, int height, const PdfSettings &settings)
{
    QList<ImagePageSlice> pages;
    if (width <= 0 || height <= 0)
        return pages;
    const double printable_width = PdfDocument::page_width - settings.margin_left - settings.margin_right;
    const double printable_height = PdfDocument::page_height - settings.margin_top - settings.margin_bottom;
    if (printable_width <= 0 || printable_height <= 0)
        throw PdfError(QStringLiteral("the margins leave no printable area"));
    const double scale = printable_width / width * (settings.scale_percentage / 100.0);
    const double placed_width = width * scale;
    const double placed_height = height * scale;

    if (placed_height <= printable_height) {
        pages.append({0, height, double(settings.margin_left), double(settings.margin_top), placed_width,
                      placed_height});
        return pages;
    }
    // The smallest page count whose printable heights hold the image; the tolerance keeps an
    // exact multiple (574 mm on 287 mm pages) from asking for an empty extra page.
    const int page_count = int(std::ceil(placed_height / printable_height - 1e-9));
    const double rows_per_page = printable_height / scale;
    for (int k = 0; k < page_count; ++k) {
        const double top = k * rows_per_page;
        const double slice = std::min(rows_per_page, height - top);
        const int rows = int(slice);
        if (rows <= 0)
            continue;
        pages.append({int(top), rows, double(settings.margin_left), double(settings.margin_top), placed_width,
                      rows * scale});
    }
    return pages;
}

namespace {

QByteArray png_bytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG", 100))
        throw PdfError(QStringLiteral("cannot encode the image as PNG"));
    return bytes;
}

// The writer reads images from files; this one exists only while it is being placed.
void place_png(PdfDocument &pdf, const QByteArray &png, const ImagePageSlice &slice)
{
    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("penwick_pdf_XXXXXX.png")));
    if (!file.open())
        throw PdfError(QStringLiteral("cannot create a temporary file: %1").arg(file.errorString()));
    if (file.write(png) != png.size()) {
        const QString error = file.errorString();
        throw PdfError(QStringLiteral("cannot write the temporary file: %1").arg(error));
    }
    file.close();
    pdf.image(file.fileName(), slice.x, slice.y, slice.width, slice.height);
    file.remove();
}

} // namespace

void write_image_pdf(const QImage &image, const QString &filename, const PdfSettings &settings)
{
    if (image.isNull())
        throw PdfError(QStringLiteral("the image is empty"));
    const QList<ImagePageSlice> pages = plan_image_pdf_pages(image.width(), image.height(), settings);
    PdfDocument pdf;
    for (const ImagePageSlice &slice : pages) {
        pdf.add_page();
        const bool whole = slice.first_row == 0 && slice.rows == image.height();
        place_png(pdf, png_bytes(whole ? image : image.copy(0, slice.first_row, image.width(), slice.rows)), slice);
    }
    pdf.output(filename);
}
