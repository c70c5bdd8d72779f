/*
 * Formats the settings as one line of text; the scale is printed with one decimal, so 100 appears
 * as 100.0.
 */
#include "export/pdf_settings.h"

QString describe_pdf_settings(const PdfSettings &settings)
{
    return QStringLiteral("{\"margin_top\": %1, \"margin_bottom\": %2, \"margin_left\": %3, \"margin_right\": %4, "
                          "\"scale_percentage\": %5}")
        .arg(settings.margin_top)
        .arg(settings.margin_bottom)
        .arg(settings.margin_left)
        .arg(settings.margin_right)
        .arg(settings.scale_percentage, 0, 'f', 1);
}
