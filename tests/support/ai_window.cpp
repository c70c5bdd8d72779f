/*
 * Builds the two JSON files in memory and hands their text to TestEnv::write_file, leaving out the
 * optional parts that were not asked for.
 */
#include "support/ai_window.h"

#include "support/test_env.h"

void write_ai_settings(TestEnv &t, const AiSettingsFiles &files)
{
    using Json = nlohmann::ordered_json;
    t.write_file("settings.json",
                 QByteArray::fromStdString(Json{{"ai_enabled", files.lm}, {"ai_gemini_enabled", files.gemini}}.dump()));
    Json secret = Json::object();
    secret["lm_studio_settings"] = {{"base_url", files.lm_base_url.toStdString()}};
    if (files.lm_history) {
        secret["lm_studio_settings"]["use_history"] = files.lm_history->use;
        secret["lm_studio_settings"]["history_count"] = files.lm_history->count;
    }
    // A null section leaves the key out; an empty object would still be written as a section.
    if (!files.gemini_section.is_null())
        secret["gemini_settings"] = files.gemini_section;
    t.write_file("secret.json", QByteArray::fromStdString(secret.dump()));
}
