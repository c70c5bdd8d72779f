#include "export/image_pdf.h"

#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>
#include <QTextDocument>
#include <cmath>
#include <cstring>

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

namespace {

// The image PDF holds nothing but one picture per page, so it is written here directly rather
// than through the general writer: each page goes into the file as soon as it is made (memory
// stays at one page), its pixels are deflated once, at a speed that suits pictures that are
// mostly white paper, and never pass through another image format on the way. The file is a
// temporary one beside the target until the last page is written.
class ImagePdfFile
{
public:
    explicit ImagePdfFile(const QString &path) : file_(path)
    {
        if (!file_.open(QIODevice::WriteOnly))
            throw PdfError(file_.errorString());
        write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    }

    void add_page(const QImage &picture, const ImagePageSlice &slice)
    {
        const int image = begin_object();
        const QByteArray pixels = rgb_stream(picture);
        write("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(picture.width()) + " /Height " +
              QByteArray::number(picture.height()) +
              " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
              QByteArray::number(pixels.size()) + " >>\nstream\n");
        write(pixels);
        write("\nendstream\nendobj\n");

        // Millimetres from the top-left corner become points from the bottom-left one.
        const double width = slice.width * points_per_mm;
        const double height = slice.height * points_per_mm;
        const double x = slice.x * points_per_mm;
        const double y = (PdfDocument::page_height - slice.y - slice.height) * points_per_mm;
        const QByteArray content = "q " + number(width) + " 0 0 " + number(height) + " " + number(x) + " " +
                                   number(y) + " cm /Im0 Do Q\n";
        const int contents = begin_object();
        write("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
              "endstream\nendobj\n");

        pages_.append(begin_object());
        write("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(PdfDocument::page_width * points_per_mm) + " " +
              number(PdfDocument::page_height * points_per_mm) + "] /Resources << /XObject << /Im0 " +
              reference(image) + " >> /ProcSet [/PDF /ImageC] >> /Contents " + reference(contents) +
              " >>\nendobj\n");
    }

    // Finishes the document and puts it in place of the target, keeping the permissions of a
    // file it replaces; a write that failed part-way is reported rather than put in place.
    void commit()
    {
        QByteArray kids;
        for (int page : pages_)
            kids += reference(page) + ' ';
        begin_object(2);
        write("<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(pages_.size()) +
              " >>\nendobj\n");
        begin_object(1);
        write("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
        begin_object(3);
        write("<< /Creator (Penwick) /Producer (Penwick) >>\nendobj\n");

        const qint64 xref = written_;
        write("xref\n0 " + QByteArray::number(offsets_.size()) + "\n0000000000 65535 f \n");
        for (qsizetype i = 1; i < offsets_.size(); ++i)
            write(QByteArray::number(offsets_[i]).rightJustified(10, '0') + " 00000 n \n");
        write("trailer\n<< /Size " + QByteArray::number(offsets_.size()) +
              " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");

        const QFileInfo existing(file_.fileName());
        if (!file_.flush()) {
            const QString error = file_.errorString();
            file_.cancelWriting();
            throw PdfError(error);
        }
        if (existing.exists())
            file_.setPermissions(existing.permissions());
        if (!file_.commit())
            throw PdfError(file_.errorString());
    }

private:
    static constexpr double points_per_mm = 72.0 / 25.4;
    // Deflate's fastest level: on rendered pages it packs nearly as tight as the default level
    // in a fraction of the time (see the export benchmark).
    static constexpr int compression_level = 1;

    static QByteArray number(double value) { return QByteArray::number(value, 'f', 4); }
    static QByteArray reference(int object) { return QByteArray::number(object) + " 0 R"; }

    // The picture's rows as packed RGB bytes, deflated. The unpacked bytes live in a buffer kept
    // from page to page: fresh memory for every page costs more than the packing itself.
    QByteArray rgb_stream(const QImage &picture)
    {
        const QImage rgb32 = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
                                 ? picture
                                 : picture.convertToFormat(QImage::Format_RGB32);
        const int width = rgb32.width();
        const qsizetype row_bytes = qsizetype(width) * 3;
        if (rgb_.size() < row_bytes * rgb32.height())
            rgb_.resize(row_bytes * rgb32.height());
        auto *out = reinterpret_cast<uchar *>(rgb_.data());
        for (int y = 0; y < rgb32.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(rgb32.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                *out++ = uchar(qRed(line[x]));
                *out++ = uchar(qGreen(line[x]));
                *out++ = uchar(qBlue(line[x]));
            }
        }
        // qCompress puts the length in front of the zlib stream; the PDF wants the stream alone.
        QByteArray packed = qCompress(reinterpret_cast<const uchar *>(rgb_.constData()),
                                      qsizetype(row_bytes * rgb32.height()), compression_level);
        packed.remove(0, 4);
        return packed;
    }

    // Object numbers 1 to 3 (catalog, page tree, information) are written last.
    int begin_object(int number = 0)
    {
        if (offsets_.isEmpty())
            offsets_ = {0, 0, 0, 0};
        if (number == 0) {
            number = int(offsets_.size());
            offsets_.append(0);
        }
        offsets_[number] = written_;
        write(QByteArray::number(number) + " 0 obj\n");
        return number;
    }

    void write(const QByteArray &bytes)
    {
        if (file_.write(bytes) != bytes.size())
            throw PdfError(file_.errorString());
        written_ += bytes.size();
    }

    QSaveFile file_;
    QByteArray rgb_;
    qint64 written_ = 0;
    QList<qint64> offsets_;
    QList<int> pages_;
};

} // namespace

void write_paged_image_pdf(QSize size, const PageImageSource &source, const QString &filename,
                           const PdfSettings &settings, const PdfPageProgress &progress)
{
    if (size.isEmpty())
        throw PdfError(QStringLiteral("the image is empty"));
    const QList<ImagePageSlice> pages = plan_image_pdf_pages(size.width(), size.height(), settings);
    ImagePdfFile pdf(filename);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const ImagePageSlice &slice = pages[i];
        const QImage page = source(slice);
        if (page.isNull())
            throw PdfError(QStringLiteral("cannot paint page %1 of %2").arg(i + 1).arg(pages.size()));
        pdf.add_page(page, slice);
        if (progress && !progress(int(i + 1), int(pages.size())))
            throw PdfExportCancelled();
    }
    pdf.commit();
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

QImage paint_document_rows(QTextDocument &document, int width, int first_row, int rows, QImage *canvas)
{
    QImage image;
    if (canvas) {
        if (canvas->width() != width || canvas->height() < rows)
            *canvas = QImage(width, rows + 1, QImage::Format_RGB32);
        if (canvas->isNull())
            return {};
        image = QImage(canvas->bits(), width, rows, canvas->bytesPerLine(), QImage::Format_RGB32);
    } else {
        image = QImage(width, rows, QImage::Format_RGB32);
    }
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
