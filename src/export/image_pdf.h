#pragma once
#include "export/pdf_settings.h"
#include "export/pdf_writer.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <functional>

class QTextDocument;

// One page of the image PDF: which rows of the image it shows and where they are placed (mm).
struct ImagePageSlice
{
    int first_row = 0;
    int rows = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// How an image of width x height pixels is laid on A4 pages: fitted to the printable width,
// times the user's scale, anchored at the top-left margin corner and cut into page-high slices
// when taller than one page. Page k starts at row floor(k x rows-per-page) and runs up to where
// the next page starts, so that no row falls between two pages.
QList<ImagePageSlice> plan_image_pdf_pages(int width, int height, const PdfSettings &settings);

// The user stopped the export; nothing was written.
class PdfExportCancelled : public PdfError
{
public:
    PdfExportCancelled() : PdfError(QStringLiteral("cancelled")) {}
};

// Paints the rows of one slice into an image slice.rows high; a null image is a failure.
using PageImageSource = std::function<QImage(const ImagePageSlice &slice)>;

// Writes a width x height picture to filename as such a PDF, one page image at a time: each is
// asked from source, placed (stored losslessly) and let go before the next, so memory stays at
// one page whatever the length. filename is replaced only once the whole document is written;
// a failure or a cancel leaves it as it was. Throws PdfError, or PdfExportCancelled.
void write_paged_image_pdf(QSize size, const PageImageSource &source, const QString &filename,
                           const PdfSettings &settings, const PdfPageProgress &progress = {});

// The same for an image that is already whole.
void write_image_pdf(const QImage &image, const QString &filename, const PdfSettings &settings,
                     const PdfPageProgress &progress = {});

// The preview's document as the image PDF shows it: twice its laid-out size, truncated to whole
// pixels at both steps.
QSize document_capture_size(const QTextDocument &document);

// Rows first_row .. first_row + rows of that picture, painted on white. The whole picture when
// the rows cover it, otherwise only the blocks that reach into the rows are drawn. With a canvas,
// its memory is used again from call to call (a long export then does not ask the system for
// fresh memory at every page); the result shares it and must be let go before the next call.
QImage paint_document_rows(QTextDocument &document, int width, int first_row, int rows, QImage *canvas = nullptr);
