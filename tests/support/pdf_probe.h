#pragma once
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

// Reads a PDF back with the poppler command-line tools, as a user's tools would see it.
namespace pdf_probe {

struct Info
{
    int pages = 0;
    QSizeF page_size_pt;  // of the first page
};

struct PlacedImage
{
    int page = 0;
    int width = 0;
    int height = 0;
    QString encoding;  // "image" (raw or deflated), "jpeg", ...
};

struct Word
{
    int page = 0;      // from 1
    QString text;
    double x_mm = 0;   // left edge
    double y_mm = 0;   // top edge
    double bottom_mm = 0;
};

// Empty/zero results when the tool fails; *error (optional) then says why.
Info info(const QString &pdf, QString *error = nullptr);
QList<PlacedImage> images(const QString &pdf, QString *error = nullptr);
QString text(const QString &pdf, QString *error = nullptr);
QList<Word> words(const QString &pdf, QString *error = nullptr);
// One page (from 1) rendered at dpi; 25.4 gives one pixel per millimetre. Null on failure.
QImage render_page(const QString &pdf, int page, double dpi, QString *error = nullptr);
// The words of each text line (same page, same top within 0.5 mm), top to bottom, joined by spaces.
QStringList lines(const QList<Word> &words);

} // namespace pdf_probe
