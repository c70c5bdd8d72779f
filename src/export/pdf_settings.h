#pragma once
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>

// Margins in millimetres and the user's scale of the preview image in percent (one decimal);
// kept in memory only, so every start begins at these defaults.
struct PdfSettings
{
    int margin_top = 5;
    int margin_bottom = 5;
    int margin_left = 5;
    int margin_right = 5;
    double scale_percentage = 100.0;

    bool operator==(const PdfSettings &) const = default;
};

// The record as the console shows it: {"margin_top": 5, ..., "scale_percentage": 100.0}.
QString describe_pdf_settings(const PdfSettings &settings);

// Where the text renderer looks for a font that can show Japanese. The font files are tried in
// order (the Windows system fonts on Windows, none elsewhere); then, unless switched off, an
// installed family that covers Japanese; the built-in Helvetica is the last resort.
struct PdfFontOptions
{
    QStringList font_files = default_pdf_font_files();
    bool use_installed_japanese_font = true;

    static QStringList default_pdf_font_files();
};

// Replaces the preview capture of the PDF export (tests force a null or a fixed image).
using PreviewCapture = std::function<QImage()>;

// Told after each page of an image PDF (from 1) with the page count; returns false to stop.
using PdfPageProgress = std::function<bool(int page, int pages)>;
