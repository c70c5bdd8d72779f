/*
 * Builds a modal dialog with two exclusive radio buttons and a scale list, then reports the choice
 * through two getters. The getters read the widgets directly, whether the dialog was accepted or
 * rejected, so the caller has to look at the dialog's result first.
 */
#include "editor/image_drop_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

ImageDropDialog::ImageDropDialog(QWidget *parent, const QString &image_path)
    : QDialog(parent), image_path(image_path)
{
    setWindowTitle(QStringLiteral("画像の挿入方法を選択"));
    setModal(true);
    resize(400, 180);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("画像をどのように挿入しますか？"), this));

    button_group = new QButtonGroup(this);
    button_group->setExclusive(true);
    link_radio = new QRadioButton(QStringLiteral("リンク"), this);
    copy_radio = new QRadioButton(QStringLiteral("コピー"), this);
    link_radio->setChecked(true);
    // These ids are what get_selected_option switches on, so the two places must change together.
    button_group->addButton(link_radio, 0);
    button_group->addButton(copy_radio, 1);
    layout->addWidget(link_radio);
    layout->addWidget(copy_radio);

    auto *scale_row = new QHBoxLayout();
    scale_row->addWidget(new QLabel(QStringLiteral("スケール:"), this));
    scale_combo = new QComboBox(this);
    scale_combo->addItems({QStringLiteral("20%"), QStringLiteral("40%"), QStringLiteral("60%"), QStringLiteral("80%"),
                           QStringLiteral("100%"), QStringLiteral("150%"), QStringLiteral("200%")});
    // The text must equal one of the items above; otherwise the list, not being editable, would
    // stay on its first entry, "20%".
    scale_combo->setCurrentText(QStringLiteral("100%"));
    // Set by hand because link_radio is already checked and copy_radio has not toggled, so no
    // signal would do it.
    scale_combo->setEnabled(false);
    scale_row->addWidget(scale_combo);
    scale_row->addStretch();
    layout->addLayout(scale_row);

    connect(copy_radio, &QRadioButton::toggled, scale_combo, &QComboBox::setEnabled);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString ImageDropDialog::get_selected_option() const
{
    switch (button_group->checkedId()) {
    case 0:
        return QStringLiteral("link");
    case 1:
        return QStringLiteral("copy");
    default:
        return QString();
    }
}

// "150%" loses its sign and gives 1.5; text that is no number gives 1.0. The list keeps its value
// while disabled, so the scale matters only when the option is "copy".
double ImageDropDialog::get_selected_scale() const
{
    QString text = scale_combo->currentText();
    text.remove(QLatin1Char('%'));
    bool ok = false;
    const double percent = text.toDouble(&ok);
    return ok ? percent / 100.0 : 1.0;
}
