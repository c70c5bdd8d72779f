#include "ai/provider_settings.h"

#include "ai/ai_constants.h"
#include "ai/history.h"
#include "core/json_text.h"
#include "settings/settings_files.h"

namespace provider_settings {

using Json = nlohmann::ordered_json;

namespace {

QString text_of(const Json &settings, const char *field, const QString &fallback)
{
    if (settings.is_object() && settings.contains(field) && settings[field].is_string())
        return from_std(settings[field].get_ref<const std::string &>());
    return fallback;
}

} // namespace

bool use_history(const Json &settings)
{
    return settings.is_object() && settings.contains("use_history") && json_truthy(settings["use_history"]);
}

int history_count(const Json &settings)
{
    return history::sanitize_count(
        settings.is_object() && settings.contains("history_count") ? settings["history_count"] : Json(),
        ai::default_history_count);
}

QString gemini_model(const Json &settings)
{
    return text_of(settings, "model", ai::default_gemini_model);
}

QString api_key(const Json &settings)
{
    return text_of(settings, "api_key", QString()).trimmed();
}

} // namespace provider_settings
