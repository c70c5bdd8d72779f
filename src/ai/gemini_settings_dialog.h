#pragma once
#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "Gemini設定": the key, the model (editable, refilled from the API), the history switches. It only
// collects values; the window refills the model box through `refresh_models` and saves, checks
// and reports after OK.
class GeminiSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // Fills the model box from the API; show_message says whether the outcome is reported.
    using RefreshModels = std::function<void(QLineEdit *key_edit, QComboBox *model_combo, QPushButton *refresh_button,
                                             bool show_message)>;

    GeminiSettingsDialog(QWidget *parent, const QString &api_key, const QString &model, bool use_history,
                         int history_count, RefreshModels refresh_models);

    // A stored key fills the model box before the dialog appears, without messages.
    void refresh_if_key_present();

    QString api_key() const;       // trimmed
    QString model() const;         // trimmed; blank gives the default model
    bool use_history() const;
    int history_count() const;

private:
    RefreshModels refresh_models_;
    QLineEdit *key_edit_ = nullptr;
    QComboBox *model_combo_ = nullptr;
    QPushButton *refresh_button_ = nullptr;
    QCheckBox *use_history_check_ = nullptr;
    QSpinBox *history_count_spin_ = nullptr;
};
