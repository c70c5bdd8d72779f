#pragma once
#include <QDialog>
#include <QString>

class QButtonGroup;
class QComboBox;
class QRadioButton;

// Asks how a dropped image enters the document: linked where it lies, or copied (optionally
// scaled) beside the document.
class ImageDropDialog : public QDialog
{
    Q_OBJECT
public:
    ImageDropDialog(QWidget *parent, const QString &image_path);

    // "link" or "copy"; empty when neither is selected.
    QString get_selected_option() const;
    // The chosen scale as a factor (0.2 ... 2.0).
    double get_selected_scale() const;

    QString image_path;
    QButtonGroup *button_group = nullptr;
    QRadioButton *link_radio = nullptr;
    QRadioButton *copy_radio = nullptr;
    QComboBox *scale_combo = nullptr;
};
