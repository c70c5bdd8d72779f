/*
 * Picks single values from a provider's settings record and falls back to a default, an empty text
 * or false when the field is absent.
 */
#include "ai/provider_settings.h"

#include "ai/ai_constants.h"
#include "ai/history.h"
#include "core/json_text.h"
#include "settings/settings_files.h"

namespace provider_settings {

using Json = nlohmann::ordered_json;

bool use_history(const Json &settings)
{
    return settings.is_object() && settings.contains("use_history") && json_truthy(settings["use_history"]);
}

int history_count(const Json &settings)
{
    // A missing field goes in as JSON null, so sanitize_count handles absent and unusable counts
    // alike.
    return history::sanitize_count(
        settings.is_object() && settings.contains("history_count") ? settings["history_count"] : Json(),
        ai::default_history_count);
}

QString gemini_model(const Json &settings)
{
    return text_field(settings, "model", ai::default_gemini_model);
}

QString api_key(const Json &settings)
{
    return text_field(settings, "api_key", QString()).trimmed();
}

} // namespace provider_settings
