#include "app/penwick.h"

#include "ai/ai_constants.h"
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
#include <exception>

readiness::GeminiState gemini_state_of(const Penwick &w)
{
    const auto text = [&](const char *field) {
        const auto &s = w.gemini_settings;
        return s.is_object() && s.contains(field) && s[field].is_string() ? from_std(s[field].get<std::string>())
                                                                           : QString();
    };
    return {w.ai_gemini_enabled, w.GEMINI_AVAILABLE, text("api_key"), text("model"), w.gemini_connection_verified};
}

probes::GeminiTarget gemini_target_of(const Penwick &w)
{
    const readiness::GeminiState state = gemini_state_of(w);
    return {w.GEMINI_AVAILABLE, state.api_key, state.model, w.env().gemini_api_root};
}

GeminiProcessingThread *new_gemini_worker(const Penwick &w, const QString &prompt, const MessageList &history)
{
    auto *worker = new GeminiProcessingThread(provider_settings::gemini_key(w.gemini_settings),
                                              provider_settings::gemini_model(w.gemini_settings), prompt, history);
    worker->api_root = w.env().gemini_api_root;
    return worker;
}

void Penwick::load_gemini_settings()
{
    const Json section = secret_data.is_object() && secret_data.contains("gemini_settings")
            && secret_data["gemini_settings"].is_object()
        ? secret_data["gemini_settings"]
        : Json::object();
    const auto text = [&](const char *field, const QString &fallback) {
        return section.contains(field) && section[field].is_string()
            ? section[field].get<std::string>()
            : fallback.toStdString();
    };
    gemini_settings = Json::object();
    gemini_settings["api_key"] = text("api_key", QString());
    gemini_settings["model"] = text("model", ai::default_gemini_model);
    gemini_settings["use_history"] = provider_settings::use_history(section);
    gemini_settings["history_count"] = provider_settings::history_count(section);
}

void Penwick::save_gemini_settings()
{
    if (!gemini_settings.is_object())
        gemini_settings = Json::object();
    gemini_settings["history_count"] = provider_settings::history_count(gemini_settings);
    gemini_settings["use_history"] = provider_settings::use_history(gemini_settings);
    const auto text = [&](const char *field, const QString &fallback) {
        return gemini_settings.contains(field) && gemini_settings[field].is_string()
            ? gemini_settings[field]
            : Json(fallback.toStdString());
    };
    Json section = Json::object();
    section["api_key"] = text("api_key", QString());
    section["model"] = text("model", ai::default_gemini_model);
    section["use_history"] = gemini_settings["use_history"];
    section["history_count"] = gemini_settings["history_count"];
    secret_data["gemini_settings"] = std::move(section);
    _enforce_history_limit(ai::provider_gemini, gemini_settings["history_count"].get<int>());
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
    return probes::gemini_connection(gemini_target_of(*this));
}

QStringList Penwick::fetch_gemini_models(const QString &api_key)
{
    probes::GeminiTarget target = gemini_target_of(*this);
    target.api_key = api_key;
    return probes::gemini_models(target);
}

void Penwick::_refresh_gemini_models(QLineEdit *api_key_input, QComboBox *model_combo, QPushButton *refresh_button,
                                     bool show_message)
{
    const QString key = api_key_input->text().trimmed();
    if (key.isEmpty()) {
        if (show_message)
            prompts().warning(this, QStringLiteral("エラー"), QStringLiteral("APIキーを入力してください。"));
        return;
    }
    refresh_button->setEnabled(false);
    refresh_button->setText(QStringLiteral("取得中..."));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    try {
        const QStringList models = fetch_gemini_models(key);
        if (!models.isEmpty()) {
            const QString remembered = model_combo->currentText();
            model_combo->clear();
            model_combo->addItems(models);
            const int index = models.indexOf(remembered);
            model_combo->setCurrentIndex(index >= 0 ? index : 0);
            if (show_message) {
                QString text = QStringLiteral("%1個のモデルを取得しました。\n\n取得したモデル:\n").arg(models.size())
                    + models.mid(0, 10).join(QLatin1Char('\n'));
                if (models.size() > 10)
                    text += QStringLiteral("\n...");
                prompts().information(this, QStringLiteral("成功"), text);
            }
        } else if (show_message) {
            prompts().warning(this, QStringLiteral("警告"),
                              QStringLiteral("モデル一覧の取得に失敗しました。\n\n考えられる原因:\n1. APIキーが正しくない\n"
                                             "2. インターネット接続の問題\n3. Google Generative AI APIのサービス障害\n\n"
                                             "コンソールに詳細なエラーログが出力されています。"));
        }
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        console::log(QStringLiteral("Gemini"), QStringLiteral("モデル一覧の取得中にエラーが発生しました: %1").arg(error));
        if (show_message)
            prompts().warning(this, QStringLiteral("エラー"),
                              QStringLiteral("モデル一覧の取得中にエラーが発生しました:\n\n%1\n\n詳細はコンソールを確認してください。")
                                  .arg(error));
    }
    refresh_button->setEnabled(true);
    refresh_button->setText(QStringLiteral("モデル一覧を取得"));
}

void Penwick::show_gemini_settings_dialog()
{
    GeminiSettingsDialog dialog(
        this, gemini_state_of(*this).api_key,
        provider_settings::gemini_model(gemini_settings), provider_settings::use_history(gemini_settings),
        provider_settings::history_count(gemini_settings),
        [this](QLineEdit *key, QComboBox *combo, QPushButton *button, bool show_message) {
            _refresh_gemini_models(key, combo, button, show_message);
        });
    dialog.refresh_if_key_present();
    if (dialog.exec() != QDialog::Accepted)
        return;
    gemini_settings["api_key"] = to_std(dialog.api_key());
    gemini_settings["model"] = to_std(dialog.model());
    gemini_settings["use_history"] = dialog.use_history();
    gemini_settings["history_count"] = history::sanitize_count(dialog.history_count(), ai::default_history_count);
    save_gemini_settings();
    gemini_connection_verified = check_gemini_connection();
    update_gemini_menu_state();
    if (gemini_connection_verified)
        prompts().information(this, QStringLiteral("設定"), QStringLiteral("Gemini設定を保存し、接続を確認しました。"));
    else
        prompts().warning(this, QStringLiteral("設定"),
                          QStringLiteral("Gemini設定を保存しましたが、接続確認に失敗しました。\nAPIキーとモデル名を確認してください。"));
}
