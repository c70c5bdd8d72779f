#pragma once
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QSpinBox;

// "LM Studio設定": the server address and the history switches. It only collects values; the
// window saves, probes and refills the menu after OK.
class LmStudioSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    LmStudioSettingsDialog(QWidget *parent, const QString &base_url, bool use_history, int history_count);

    // The field trimmed; blank gives the default address.
    QString base_url() const;
    bool use_history() const;
    int history_count() const;

private:
    QLineEdit *url_edit_ = nullptr;
    QCheckBox *use_history_check_ = nullptr;
    QSpinBox *history_count_spin_ = nullptr;
};
