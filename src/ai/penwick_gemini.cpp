/*
 * Moves the Gemini settings between the window's gemini_settings, the section of secret_data that
 * goes to disk, and the settings dialog. Loading and saving both normalise the history fields, so
 * a bad stored value does not travel further. The connection checks hand their outcome to
 * adopt_gemini_model, which may replace the stored model and save again. Changes to
 * gemini_settings have to be made before save_gemini_settings is called, because it builds the
 * stored section from that object.
 */
#include "app/penwick.h"

#include "ai/ai_constants.h"
#include "ai/ai_messages.h"
#include "ai/gemini_settings_dialog.h"
#include "ai/history.h"
#include "ai/penwick_ai_state.h"
#include "ai/probes.h"
#include "ai/provider_settings.h"
#include "ai/workers.h"
#include "app/user_prompts.h"
#include "core/console.h"
#include "core/json_text.h"
#include "settings/settings_files.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

void Penwick::load_gemini_settings()
{
    // A section that is missing or not an object is read as an empty one, so the field readers
    // below get an object in every case.
    const Json section = secret_data.is_object() && secret_data.contains("gemini_settings")
            && secret_data["gemini_settings"].is_object()
        ? secret_data["gemini_settings"]
        : Json::object();
    gemini_settings = Json::object();
    gemini_settings["api_key"] = to_std(text_field(section, "api_key"));
    gemini_settings["model"] = to_std(text_field(section, "model", ai::default_gemini_model));
    gemini_settings["use_history"] = provider_settings::use_history(section);
    gemini_settings["history_count"] = provider_settings::history_count(section);
}

void Penwick::save_gemini_settings()
{
    if (!gemini_settings.is_object())
        gemini_settings = Json::object();
    // Normalised in place first, because the section and the get<int>() call below read these
    // values back; get<int>() would throw on a count stored as text.
    gemini_settings["history_count"] = provider_settings::history_count(gemini_settings);
    gemini_settings["use_history"] = provider_settings::use_history(gemini_settings);
    // Built afresh from four keys, so anything else that has found its way into gemini_settings is
    // not stored.
    Json section = Json::object();
    section["api_key"] = to_std(text_field(gemini_settings, "api_key"));
    section["model"] = to_std(text_field(gemini_settings, "model", ai::default_gemini_model));
    section["use_history"] = gemini_settings["use_history"];
    section["history_count"] = gemini_settings["history_count"];
    secret_data["gemini_settings"] = std::move(section);
    _enforce_history_limit(ai::provider_gemini, gemini_settings["history_count"].get<int>());
    // A failed write is reported but not rolled back: gemini_settings and secret_data keep the new
    // values for this run, and the history has already been trimmed to the new limit.
    if (!save_secret_data()) {
        // The store and the file writer have logged the cause; neither ever quotes the key.
        const QString error = QStringLiteral("secret.json could not be written");
        console::log(QStringLiteral("Gemini"), QStringLiteral("設定の保存に失敗しました: %1").arg(error));
        prompts().warning(this, QStringLiteral("エラー"), QStringLiteral("Gemini設定の保存に失敗しました:\n%1").arg(error));
    }
}

bool Penwick::ensure_gemini_ready() const
{
    return readiness::gemini_configured(gemini_state_of(*this));
}

bool Penwick::check_gemini_connection()
{
    // The target is taken once, so adopt_gemini_model is told exactly which model was checked. The
    // verdict is returned without touching gemini_connection_verified, whereas a replaced model is
    // stored and saved.
    const probes::GeminiTarget target = gemini_target_of(*this, env().gemini_api_root);
    const probes::GeminiCheck check = probes::gemini_check(target);
    adopt_gemini_model(*this, target.model, check.replacement_model);
    return check.verified;
}

QStringList Penwick::fetch_gemini_models(const QString &api_key)
{
    probes::GeminiTarget target = gemini_target_of(*this, env().gemini_api_root);
    // Only the key differs from the stored target, so an unsaved key can be tried while
    // gemini_settings stays as it is.
    target.api_key = api_key;
    return probes::gemini_models(target);
}

// The dialog fetches off the UI thread; this starts its refresh.
void Penwick::_refresh_gemini_models(QLineEdit *, QComboBox *model_combo, QPushButton *, bool show_message)
{
    // The dialog is found through the combo box's window; a combo box in any other kind of window
    // makes this call do nothing.
    if (auto *dialog = qobject_cast<GeminiSettingsDialog *>(model_combo->window()))
        dialog->refresh_models(show_message);
}

void adopt_gemini_model(Penwick &w, const QString &checked_model, const QString &replacement)
{
    // Both names are compared trimmed, so a stored " m1 " still matches a checked "m1". If the
    // setting has become "m2" meanwhile, the names differ and the replacement is dropped.
    const QString stored = provider_settings::gemini_model(w.gemini_settings);
    // A model the user chose while the check ran is theirs to keep.
    if (replacement.isEmpty() || stored.trimmed() != checked_model.trimmed())
        return;
    w.gemini_settings["model"] = to_std(replacement);
    w.save_gemini_settings();
    const QString text = ai_messages::model_replaced(stored.trimmed(), replacement);
    console::log(QStringLiteral("Gemini"), text);
    w.statusBar()->showMessage(text);
}

void Penwick::show_gemini_settings_dialog()
{
    GeminiSettingsHooks hooks;
    hooks.prompts = &prompts();
    // The target is captured by value and the hook never reads the window, because the dialog
    // calls it off the UI thread.
    hooks.fetch_models = [target = gemini_target_of(*this, env().gemini_api_root)](const QString &key, const std::atomic_bool *abort) {
        probes::GeminiTarget with_key = target;
        with_key.api_key = key;
        return probes::gemini_model_list(with_key, abort);
    };
    GeminiSettingsDialog dialog(this, gemini_state_of(*this).api_key, provider_settings::gemini_model(gemini_settings),
                                provider_settings::use_history(gemini_settings),
                                provider_settings::history_count(gemini_settings), std::move(hooks));
    if (dialog.exec() != QDialog::Accepted)
        return;
    gemini_settings["api_key"] = to_std(dialog.api_key());
    gemini_settings["model"] = to_std(dialog.model());
    gemini_settings["use_history"] = dialog.use_history();
    gemini_settings["history_count"] = history::sanitize_count(dialog.history_count(), ai::default_history_count);
    // Saved before the check, so the entries are kept even when the connection fails.
    save_gemini_settings();
    const probes::GeminiTarget target = gemini_target_of(*this, env().gemini_api_root);
    const probes::GeminiCheck check = probes::gemini_check(target);
    gemini_connection_verified = check.verified;
    // A verified check can still bring a replacement: the key works but the model does not. The
    // stored model is then changed before the success message appears.
    adopt_gemini_model(*this, target.model, check.replacement_model);
    update_gemini_menu_state();
    if (gemini_connection_verified) {
        prompts().information(this, QStringLiteral("設定"), QStringLiteral("Gemini設定を保存し、接続を確認しました。"));
        return;
    }
    const ai_messages::Message why = ai_messages::describe(
        check.cause, {ai_messages::Provider::gemini, {}, target.model.trimmed(), ai::gemini_check_generate_timeout},
        check.detail);
    prompts().warning(this, QStringLiteral("設定"),
                      QStringLiteral("Gemini設定を保存しましたが、接続確認に失敗しました。\n") + why.full());
}
