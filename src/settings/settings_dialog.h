#pragma once
#include "settings/settings_files.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;

// Stores each AI switch that differs from its stored value (a missing one counts as on).
// Returns whether any did.
bool apply_ai_switches(Json &settings_data, bool ai_enabled, bool ai_gemini_enabled);

// A whole new blog account section from the dialog's fields, each trimmed at both ends.
Json wordpress_section(const QString &username, const QString &password, const QString &url);

// The general settings dialog: the two AI switches and the blog account. It holds no state of
// its own beyond the fields; what OK does is handed in by the window.
class SettingsDialog : public QDialog
{
public:
    SettingsDialog(const Json &settings_data, const Json &secret_data, QWidget *parent);

    bool ai_enabled() const;
    bool ai_gemini_enabled() const;
    Json wordpress_section() const;

    // Runs on OK while the dialog is still open (it may parent a message box), before it closes.
    std::function<void(SettingsDialog &)> on_accept;

    void accept() override;

private:
    QCheckBox *ai_check_;
    QCheckBox *ai_gemini_check_;
    QLineEdit *username_edit_;
    QLineEdit *password_edit_;
    QLineEdit *url_edit_;
};
