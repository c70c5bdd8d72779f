#pragma once

// Margins in millimetres and the scale of the preview image in percent; kept in memory only.
struct PdfSettings
{
    double margin_top = 5;
    double margin_bottom = 5;
    double margin_left = 5;
    double margin_right = 5;
    int scale_percentage = 100;
};
