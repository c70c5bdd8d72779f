#pragma once
#include "export/pdf_settings.h"

#include <QImage>
#include <QList>
#include <QString>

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
// when taller than one page. A slice that would hold no whole row is left out.
QList<ImagePageSlice> plan_image_pdf_pages(int width, int height, const PdfSettings &settings);

// Writes the image to filename as such a PDF. Every PNG handed to the writer is a temporary
// file that is gone again before this returns, whatever happens. Throws PdfError on failure.
void write_image_pdf(const QImage &image, const QString &filename, const PdfSettings &settings);
