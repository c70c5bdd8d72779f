#pragma once
#include "export/pdf_settings.h"

#include <QDialog>

class QDoubleSpinBox;
class QSpinBox;

// Margins (mm) and scale (%) of the image PDF.
class PDFExportSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PDFExportSettingsDialog(QWidget *parent = nullptr);

    void setup_ui();
    void set_settings(const PdfSettings &settings);
    PdfSettings get_settings() const;

    // Starting values, copied into the spin boxes by setup_ui. Neither set_settings nor
    // get_settings touches them, so they do not follow the user's edits.
    int margin_top = 5;
    int margin_bottom = 5;
    int margin_left = 5;
    int margin_right = 5;
    double scale_percentage = 100.0;

    // Null until setup_ui creates them; their Qt parents own them.
    QSpinBox *margin_top_spin = nullptr;
    QSpinBox *margin_bottom_spin = nullptr;
    QSpinBox *margin_left_spin = nullptr;
    QSpinBox *margin_right_spin = nullptr;
    QDoubleSpinBox *scale_spin = nullptr;
};
