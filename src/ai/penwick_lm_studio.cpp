/*
 * Handles the window's side of LM Studio: its settings, the client made from them, and the menu of
 * models. The address lives in lm_studio_base_url, which every request here reads, and in
 * lm_studio_settings, which is what gets stored. The menu is drawn from available_models and
 * selected_model, which an update fills or clears together. lm_studio_connection_verified must be
 * set before update_ai_models_menu runs, because without it the menu shows a placeholder and no
 * list is fetched.
 */
#include "app/penwick.h"

#include "ai/ai_constants.h"
#include "ai/context_lengths.h"
#include "ai/lm_studio_settings_dialog.h"
#include "ai/model_menu.h"
#include "ai/model_picker_dialog.h"
#include "ai/penwick_ai_state.h"
#include "ai/probes.h"
#include "ai/provider_settings.h"
#include "core/console.h"
#include "app/user_prompts.h"
#include "core/json_text.h"
#include "settings/settings_files.h"

#include <QAction>
#include <QMenu>

void Penwick::load_lm_studio_settings()
{
    const Json section = secret_data.is_object() && secret_data.contains("lm_studio_settings")
            && secret_data["lm_studio_settings"].is_object()
        ? secret_data["lm_studio_settings"]
        : Json::object();
    // Taken as stored; a value that is not text counts as absent.
    const QString url = text_field(section, "base_url", ai::default_lm_studio_base_url);
    lm_studio_settings = Json::object();
    lm_studio_settings["base_url"] = url.toStdString();
    // The contains() tests are needed because section is const: indexing a const Json object with
    // a missing key is undefined behaviour, not an insertion.
    lm_studio_settings["use_history"] = section.contains("use_history") && json_truthy(section["use_history"]);
    lm_studio_settings["history_count"] = _sanitize_history_count(
        section.contains("history_count") ? section["history_count"] : Json(), ai::default_history_count);
    // The optional key of a server that asks for one; it lives in the credential store, and an
    // empty one clears it there.
    lm_studio_settings["api_key"] = to_std(provider_settings::api_key(section));
    lm_studio_base_url = url;
}

void Penwick::save_lm_studio_settings()
{
    if (!lm_studio_settings.is_object())
        lm_studio_settings = Json::object();
    // The settings dialog changes only the member, so the address reaches the stored section
    // through this line.
    lm_studio_settings["base_url"] = lm_studio_base_url.toStdString();
    lm_studio_settings["use_history"] =
        lm_studio_settings.contains("use_history") && json_truthy(lm_studio_settings["use_history"]);
    lm_studio_settings["history_count"] = _sanitize_history_count(
        lm_studio_settings.contains("history_count") ? lm_studio_settings["history_count"] : Json(),
        ai::default_history_count);
    // The object is copied whole, so api_key goes along with the normalised fields.
    secret_data["lm_studio_settings"] = lm_studio_settings;
    // Uses the count normalised above, and runs before the write so that a failed save does not
    // hold the new limit back.
    _enforce_history_limit(ai::provider_lmstudio, get_provider_history_limit(ai::provider_lmstudio));
    if (!save_secret_data()) {
        const QString error = QStringLiteral("secret.json could not be written");
        console::log(QStringLiteral("LM Studio"), QStringLiteral("設定の保存に失敗しました: %1").arg(error));
        prompts().warning(this, QStringLiteral("エラー"), QStringLiteral("LM Studio設定の保存に失敗しました:\n%1").arg(error));
    }
}

bool Penwick::check_lm_studio_available()
{
    // Asks the server anew and only returns the verdict; storing it in
    // lm_studio_connection_verified is left to the caller.
    return probes::lm_studio_available(OPENAI_AVAILABLE, lm_studio_base_url, nullptr,
                                       provider_settings::api_key(lm_studio_settings));
}

std::optional<ChatCompletionsClient> Penwick::get_lm_studio_client()
{
    QString error;
    const QString key = provider_settings::api_key(lm_studio_settings);
    auto client = ChatCompletionsClient::create(lm_studio_base_url, key.isEmpty() ? ai::placeholder_api_key : key,
                                                &error);
    // The user is told here, so callers can simply stop when they get no client.
    if (!client)
        prompts().warning(this, QStringLiteral("エラー"),
                          QStringLiteral("LM Studioへの接続に失敗しました:\n%1\n\nLM Studioが起動していることを確認してください。")
                              .arg(error));
    return client;
}

QStringList Penwick::fetch_available_models()
{
    const auto client = get_lm_studio_client();
    if (!client)
        return {};
    const ChatCompletionsClient::Models models = client->list_models();
    // Success is judged by the error, not by the count: an empty list from a working server is
    // returned as it is, and the second method runs only after a failure. An empty result can thus
    // mean no client, no models, or two failed attempts.
    if (models.ok())
        return models.ids;
    console::log(QStringLiteral("AI"), QStringLiteral("Error fetching models: %1").arg(models.error));

    QString error;
    const QStringList ids =
        chat_completions::fetch_fallback_models(lm_studio_base_url, provider_settings::api_key(lm_studio_settings), &error);
    if (!error.isEmpty())
        console::log(QStringLiteral("AI"), QStringLiteral("Alternative method also failed: %1").arg(error));
    return ids;
}

namespace {

// The pointer is taken by reference and cleared, so a repeated call stops at the guard instead of
// touching an action already queued for deletion.
void remove_entry(QMenu *menu, QAction *&action)
{
    if (!action)
        return;
    menu->removeAction(action);
    // Deletion has to wait for the event loop: picking a model in the picker rebuilds the entries
    // from inside this action's own triggered signal, and deleting the sender there would crash.
    action->deleteLater();
    action = nullptr;
}

// The model entries for `available_models`: the first few, the chosen one, and "その他のモデル…"
// when the list holds more.
void fill_model_entries(Penwick &w)
{
    for (QAction *action : std::as_const(w.ai_model_actions)) {
        w.ai_model_menu->removeAction(action);
        action->deleteLater();
    }
    w.ai_model_actions.clear();
    remove_entry(w.ai_model_menu, w.ai_more_models_action);
    // Every new entry is inserted before this same action, which keeps the plan's order: inserting
    // a and then b gives a, b, separator. Without a separator the settings action serves as the
    // anchor.
    QAction *before = w.ai_models_separator ? w.ai_models_separator : w.ai_settings_action;
    const model_menu::Plan plan =
        model_menu::plan(w.available_models, w.selected_model.value_or(QString()), ai::model_menu_entries);
    for (const QString &id : plan.entries) {
        auto *action = new QAction(id, &w);
        action->setCheckable(true);
        // Compared with the optional itself, so when nothing is selected no entry is checked.
        action->setChecked(id == w.selected_model);
        // The lambda copies id, because the plan is gone by the time the entry is clicked.
        QObject::connect(action, &QAction::triggered, &w, [&w, id] { w.select_ai_model(id); });
        w.ai_model_actions.insert(id, action);
        w.ai_model_menu->insertAction(before, action);
    }
    if (plan.more) {
        w.ai_more_models_action = new QAction(QStringLiteral("その他のモデル…"), &w);
        // Only the window is captured, so the picker shows the list and selection as they are at
        // the click. Cancelling, or accepting with nothing chosen, keeps the current model.
        QObject::connect(w.ai_more_models_action, &QAction::triggered, &w, [&w] {
            ModelPickerDialog picker(&w, w.available_models, w.selected_model.value_or(QString()));
            if (picker.exec() == QDialog::Accepted && !picker.chosen().isEmpty())
                w.select_ai_model(picker.chosen());
        });
        w.ai_model_menu->insertAction(before, w.ai_more_models_action);
    }
}

} // namespace

void Penwick::update_ai_models_menu(const std::optional<QStringList> &fetched)
{
    // The settings action is required as well as the menu, since entries are inserted before it
    // when there is no separator.
    if (!ai_model_menu || !ai_settings_action)
        return;
    remove_entry(ai_model_menu, ai_placeholder_action);

    // Doubles as the outcome: empty means models were found, and any text leads to the path that
    // clears the list and shows that text.
    QString placeholder;
    if (!OPENAI_AVAILABLE)
        placeholder = QStringLiteral("チャット補完クライアントがインストールされていません");
    else if (!lm_studio_connection_verified)
        placeholder = QStringLiteral("LM Studioに接続できません");
    else {
        // A list passed in counts as the answer even if it is empty; the server is asked only when
        // no list was given.
        available_models = fetched ? *fetched : fetch_available_models();
        if (available_models.isEmpty())
            placeholder = QStringLiteral("モデルが見つかりません");
    }
    if (placeholder.isEmpty()) {
        // A selection that is still listed survives the update. With a and b listed, b stays
        // selected, while a vanished c gives way to a.
        if (!selected_model || !available_models.contains(*selected_model))
            selected_model = available_models.first();
        fill_model_entries(*this);
        update_lm_studio_menu_state();
        return;
    }
    // Cleared before the refill, so that the old model entries are removed and no model is left to
    // list in their place.
    available_models.clear();
    selected_model.reset();
    fill_model_entries(*this);
    ai_placeholder_action = new QAction(placeholder, this);
    ai_placeholder_action->setEnabled(false);
    ai_model_menu->insertAction(ai_models_separator ? ai_models_separator : ai_settings_action, ai_placeholder_action);
    update_lm_studio_menu_state();
}

void Penwick::select_ai_model(const QString &model_id)
{
    // Set before the rebuild below, which decides from selected_model which entries to show and
    // which one to check.
    selected_model = model_id;
    context_lengths_of(this).ask({OPENAI_AVAILABLE, lm_studio_base_url, provider_settings::api_key(lm_studio_settings)},
                                 model_id);
    // A model picked from the searchable list gets its entry, so the check mark shows it.
    if (!ai_model_actions.contains(model_id) && available_models.contains(model_id)) {
        fill_model_entries(*this);
        update_lm_studio_menu_state();
        return;
    }
    // The clicked entry is set again too: a click toggles a checkable action, so picking the
    // current model a second time would otherwise uncheck it.
    for (auto it = ai_model_actions.cbegin(); it != ai_model_actions.cend(); ++it)
        it.value()->setChecked(it.key() == model_id);
}

void Penwick::show_lm_studio_settings_dialog()
{
    const bool use_history = lm_studio_settings.contains("use_history") && json_truthy(lm_studio_settings["use_history"]);
    const int count = _sanitize_history_count(
        lm_studio_settings.contains("history_count") ? lm_studio_settings["history_count"] : Json(),
        ai::default_history_count);
    LmStudioSettingsHooks hooks;
    // Address and key come from the dialog as arguments and only the availability flag is
    // captured, so a fetch reads no window state.
    hooks.fetch_models = [available = OPENAI_AVAILABLE](const QString &base_url, const QString &key,
                                                       const std::atomic_bool *abort) {
        return probes::lm_studio_models({available, base_url, key}, abort);
    };
    LmStudioSettingsDialog dialog(this, lm_studio_base_url, provider_settings::api_key(lm_studio_settings), use_history,
                                  count, std::move(hooks));
    if (dialog.exec() != QDialog::Accepted)
        return;
    lm_studio_base_url = dialog.base_url();
    lm_studio_settings["api_key"] = to_std(dialog.api_key());
    lm_studio_settings["use_history"] = dialog.use_history();
    lm_studio_settings["history_count"] = _sanitize_history_count(dialog.history_count(), ai::default_history_count);
    save_lm_studio_settings();
    lm_studio_connection_verified = check_lm_studio_available();
    update_ai_models_menu();
    update_lm_studio_menu_state();
    // The menu update has cleared the selection if the server gave no models. Otherwise the length
    // is asked for again, since the address or key may have changed.
    if (selected_model)
        context_lengths_of(this).ask(
            {OPENAI_AVAILABLE, lm_studio_base_url, provider_settings::api_key(lm_studio_settings)}, *selected_model);
}
