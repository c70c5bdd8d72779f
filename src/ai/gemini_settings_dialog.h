#pragma once
#include "ai/probes.h"

#include <QDialog>
#include <functional>

class FetchRow;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class UserPrompts;

// What the Gemini settings dialog needs from the window.
struct GeminiSettingsHooks
{
    UserPrompts *prompts = nullptr;
    // The model list for a key. Runs on a thread of its own: it may use only what it captured.
    std::function<probes::GeminiModelList(const QString &key, const std::atomic_bool *abort)> fetch_models;
};

// "Gemini設定": the key, the model (editable, refilled from the API), the history switches. It only
// collects values; the window saves, checks and reports after OK. The model list is fetched off
// the UI thread after the dialog is shown, so a stalled API host never keeps it from opening;
// while a fetch runs, the dialog says 取得中… and offers to cancel it.
class GeminiSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    GeminiSettingsDialog(QWidget *parent, const QString &api_key, const QString &model, bool use_history,
                         int history_count, GeminiSettingsHooks hooks);

    // Fetches the model list for the key as typed; show_message says whether the outcome is
    // reported in a message box (it is always shown under the model box).
    void refresh_models(bool show_message);
    void cancel_refresh();
    bool refreshing() const;
    // A stored key fills the model box once the dialog is up, without messages.
    void refresh_if_key_present();

    QString api_key() const;       // trimmed
    QString model() const;         // trimmed; blank gives the default model
    bool use_history() const;
    int history_count() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void show_models(const probes::GeminiModelList &list, bool show_message);

    GeminiSettingsHooks hooks_;
    bool first_show_ = true;
    QLineEdit *key_edit_ = nullptr;
    QComboBox *model_combo_ = nullptr;
    FetchRow *fetch_row_ = nullptr;
    QCheckBox *use_history_check_ = nullptr;
    QSpinBox *history_count_spin_ = nullptr;
};
