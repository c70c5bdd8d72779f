/*
 * Loads and saves the window's settings and secrets, and lets the settings dialog change both.
 * Settings go to one JSON file, while secrets pass through secret_bookkeeping_, which is given the
 * secret file and the credential store together. load_settings_data has to run before
 * load_secret_data, because the migration of secrets works on settings_data.
 */
#include "core/console.h"
#include "app/penwick.h"
#include "app/user_prompts.h"
#include "settings/credential_store.h"
#include "settings/secret_bookkeeping.h"
#include "settings/settings_dialog.h"
#include "settings/settings_files.h"

#include <QDir>

CredentialStore &Penwick::credentials() const
{
    return *env().credentials;
}

void Penwick::load_settings_data()
{
    SettingsLoad load = load_settings_record(settings_file, QDir(app_dir).filePath(QStringLiteral("setting.txt")));
    settings_data = std::move(load.record);
    _settings_data_needs_save = load.needs_save;
    // If this save fails, the flag stays true, since save_settings_data clears it only after the
    // file is written.
    if (_settings_data_needs_save)
        save_settings_data();
}

bool Penwick::save_settings_data()
{
    QString error;
    if (!write_json_file(settings_file, settings_data, QStringLiteral("settings"), &error)) {
        console::log(QStringLiteral("settings"), QStringLiteral("JSON保存に失敗しました: %1").arg(error));
        return false;
    }
    _settings_data_needs_save = false;
    return true;
}

std::optional<nlohmann::ordered_json> Penwick::_migrate_secrets_from_settings()
{
    return migrate_secrets_from_settings(settings_file, settings_data);
}

void Penwick::load_secret_data()
{
    SecretLoad load = read_secret_record(
        secret_file, [this] { return _migrate_secrets_from_settings(); }, credentials());
    secret_bookkeeping_->note_load(load);
    // Saved before the missing sections are added, so the save gets the record as loaded; the
    // added sections stay in memory until a later save.
    if (load.write_now)
        save_secret_data(load.record);
    add_missing_secret_sections(load.record);
    secret_data = std::move(load.record);
}

bool Penwick::save_secret_data()
{
    return save_secret_data(secret_data);
}

bool Penwick::save_secret_data(const nlohmann::ordered_json &data)
{
    const SecretBookkeeping::Saved saved = secret_bookkeeping_->save(secret_file, data, credentials());
    // The console alone would leave the user believing the secret is kept for good.
    if (saved.tell_refusal) {
        prompts().warning(this, QStringLiteral("警告"),
                          QStringLiteral("資格情報ストアを利用できないため、入力されたパスワードやAPIキーを保存できませんでした。"
                                         "ファイルには書き込まず、Penwickを終了するまでの間だけ保持します。"));
    }
    return saved.written;
}

void Penwick::show_settings_dialog()
{
    SettingsDialog dialog(settings_data, secret_data, this);
    dialog.on_accept = [this](SettingsDialog &shown) {
        if (apply_ai_switches(settings_data, shown.ai_enabled(), shown.ai_gemini_enabled())) {
            save_settings_data();
            prompts().information(&shown, QStringLiteral("設定"), QStringLiteral("次回起動時から有効になります"));
        }
        // Indexing by name throws in nlohmann::json when the value is an array, a string or a
        // number, so such a record is replaced by an empty object first.
        if (!secret_data.is_object())
            secret_data = nlohmann::ordered_json::object();
        // Replaces this section as a whole; the other sections of secret_data go into the save
        // unchanged.
        secret_data["wordpress_settings"] = shown.wordpress_section();
        save_secret_data();
    };
    dialog.exec();
}
