#pragma once
#include "ai/probes.h"

#include <QDialog>
#include <functional>

class FetchRow;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

struct LmStudioSettingsHooks
{
    // The model list at an address with a key. Runs on a thread of its own: it may use only what
    // it captured.
    std::function<probes::LmStudioModels(const QString &base_url, const QString &api_key,
                                         const std::atomic_bool *abort)>
        fetch_models;
};

// "LM Studio設定": the kind of server (which fills its usual address), the address, an optional
// key, and the history switches. It only collects values; the window saves, probes and refills
// the menu after OK. Once shown, it asks the address for its models off the UI thread and says
// what it found, so a server that does not answer never keeps the dialog from opening.
class LmStudioSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    LmStudioSettingsDialog(QWidget *parent, const QString &base_url, const QString &api_key, bool use_history,
                           int history_count, LmStudioSettingsHooks hooks = {});

    // Asks the address and key as typed; the outcome is shown under them.
    void probe();
    void cancel_probe();
    bool probing() const;

    // The field trimmed; blank gives the default address.
    QString base_url() const;
    QString api_key() const;  // trimmed; blank: none
    bool use_history() const;
    int history_count() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void show_outcome(const QString &base_url, const probes::LmStudioModels &models);
    void follow_address();

    LmStudioSettingsHooks hooks_;
    bool first_show_ = true;
    QComboBox *preset_combo_ = nullptr;
    QLineEdit *url_edit_ = nullptr;
    QLineEdit *key_edit_ = nullptr;
    FetchRow *fetch_row_ = nullptr;
    QCheckBox *use_history_check_ = nullptr;
    QSpinBox *history_count_spin_ = nullptr;
};
