#include "export/image_pdf.h"

#include <QPainter>
#include <QTextDocument>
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
    // Truncating each page's start and its row count separately would lose a row at every
    // boundary where the fractions add up past one; a page instead ends where the next one
    // begins, which may run a fraction of a row into the bottom margin. The tolerance keeps an
    // exact boundary (2296.0 computed as 2295.99...) on its row.
    auto start_of = [&](int k) { return std::min(height, int(std::floor(k * rows_per_page + 1e-6))); };
    for (int k = 0; k < page_count; ++k) {
        const int top = start_of(k);
        const int bottom = k + 1 == page_count ? height : start_of(k + 1);
        if (bottom <= top)
            continue;
        pages.append({top, bottom - top, double(settings.margin_left), double(settings.margin_top), placed_width,
                      (bottom - top) * scale});
    }
    return pages;
}

void write_paged_image_pdf(QSize size, const PageImageSource &source, const QString &filename,
                           const PdfSettings &settings, const PdfPageProgress &progress)
{
    if (size.isEmpty())
        throw PdfError(QStringLiteral("the image is empty"));
    const QList<ImagePageSlice> pages = plan_image_pdf_pages(size.width(), size.height(), settings);
    PdfDocument pdf(filename);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const ImagePageSlice &slice = pages[i];
        pdf.add_page();
        const QImage page = source(slice);
        if (page.isNull())
            throw PdfError(QStringLiteral("cannot paint page %1 of %2").arg(i + 1).arg(pages.size()));
        pdf.image(page, slice.x, slice.y, slice.width, slice.height);
        if (progress && !progress(int(i + 1), int(pages.size())))
            throw PdfExportCancelled();
    }
    pdf.output(filename);
}

void write_image_pdf(const QImage &image, const QString &filename, const PdfSettings &settings,
                     const PdfPageProgress &progress)
{
    if (image.isNull())
        throw PdfError(QStringLiteral("the image is empty"));
    const auto slice_of = [&image](const ImagePageSlice &slice) {
        const bool whole = slice.first_row == 0 && slice.rows == image.height();
        return whole ? image : image.copy(0, slice.first_row, image.width(), slice.rows);
    };
    write_paged_image_pdf(image.size(), slice_of, filename, settings, progress);
}

QSize document_capture_size(const QTextDocument &document)
{
    // The document keeps the width the preview lays it out at; nothing is laid out again.
    const QSizeF size = document.size();
    return {int(int(size.width()) * 2.0), int(int(size.height()) * 2.0)};
}

QImage paint_document_rows(QTextDocument &document, int width, int first_row, int rows)
{
    QImage image(width, rows, QImage::Format_RGB32);
    // Too large to allocate (or empty): a null image, which the caller takes as a failure.
    if (image.isNull())
        return image;
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // The page is the picture shifted up by whole pixels, so its pixels are the picture's.
    painter.translate(0, -first_row);
    painter.scale(2.0, 2.0);
    const QSize whole = document_capture_size(document);
    if (first_row == 0 && rows >= whole.height()) {
        document.drawContents(&painter);
    } else {
        // A row of margin on each side keeps the clip off the page's own pixels.
        document.drawContents(&painter, QRectF(0, (first_row - 2) / 2.0, width / 2.0 + 1, (rows + 4) / 2.0));
    }
    painter.end();
    return image;
}
