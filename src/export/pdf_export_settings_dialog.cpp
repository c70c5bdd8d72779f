/*
 * Lets the user edit the export's margins and scale. The constructor builds the form through
 * setup_ui, which creates the spin boxes that set_settings and get_settings use; from then on the
 * boxes hold the current values. The dialog only reports accepted or rejected, and the caller
 * reads the result with get_settings.
 */
#include "export/pdf_export_settings_dialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

PDFExportSettingsDialog::PDFExportSettingsDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("PDFエクスポート設定"));
    setModal(true);
    resize(300, 200);
    setup_ui();
}

void PDFExportSettingsDialog::setup_ui()
{
    auto *layout = new QVBoxLayout(this);

    auto *margins = new QGroupBox(QStringLiteral("余白 (mm)"), this);
    auto *margin_form = new QFormLayout(margins);
    // The group box is the parent of each spin box and deletes it; the range of 0 to 50 mm applies
    // to typed and programmatic values alike.
    auto margin_spin = [margins](int value) {
        auto *spin = new QSpinBox(margins);
        spin->setRange(0, 50);
        spin->setSuffix(QStringLiteral(" mm"));
        spin->setValue(value);
        return spin;
    };
    margin_top_spin = margin_spin(margin_top);
    margin_bottom_spin = margin_spin(margin_bottom);
    margin_left_spin = margin_spin(margin_left);
    margin_right_spin = margin_spin(margin_right);
    margin_form->addRow(QStringLiteral("上:"), margin_top_spin);
    margin_form->addRow(QStringLiteral("下:"), margin_bottom_spin);
    margin_form->addRow(QStringLiteral("左:"), margin_left_spin);
    margin_form->addRow(QStringLiteral("右:"), margin_right_spin);
    layout->addWidget(margins);

    auto *scale = new QGroupBox(QStringLiteral("スケール"), this);
    auto *scale_form = new QFormLayout(scale);
    scale_spin = new QDoubleSpinBox(scale);
    scale_spin->setRange(10.0, 500.0);
    scale_spin->setDecimals(1);
    scale_spin->setSuffix(QStringLiteral(" %"));
    scale_spin->setValue(scale_percentage);
    scale_form->addRow(QStringLiteral("スケール:"), scale_spin);
    layout->addWidget(scale);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void PDFExportSettingsDialog::set_settings(const PdfSettings &settings)
{
    // Values outside a box's range are clamped by Qt: a margin of 60 becomes 50 and a scale of 5
    // becomes 10.
    margin_top_spin->setValue(settings.margin_top);
    margin_bottom_spin->setValue(settings.margin_bottom);
    margin_left_spin->setValue(settings.margin_left);
    margin_right_spin->setValue(settings.margin_right);
    scale_spin->setValue(settings.scale_percentage);
}

PdfSettings PDFExportSettingsDialog::get_settings() const
{
    PdfSettings settings;
    settings.margin_top = margin_top_spin->value();
    settings.margin_bottom = margin_bottom_spin->value();
    settings.margin_left = margin_left_spin->value();
    settings.margin_right = margin_right_spin->value();
    // Rounds to the one decimal the box shows, e.g. 87.5 becomes 875 and then 87.5 again, so that
    // equal-looking settings also compare equal.
    settings.scale_percentage = std::round(scale_spin->value() * 10.0) / 10.0;
    return settings;
}
