#pragma once
#include <QString>
#include <nlohmann/json.hpp>

// The values the AI commands take from a provider's settings record (lm_studio_settings,
// gemini_settings), read defensively: the record came from a file.
namespace provider_settings {

bool use_history(const nlohmann::ordered_json &settings);
// 0..100; 5 when absent or not a number.
int history_count(const nlohmann::ordered_json &settings);
// The stored model, or the default model when absent.
QString gemini_model(const nlohmann::ordered_json &settings);
// The stored key (Gemini's, or the local server's optional one), trimmed; empty when absent.
QString api_key(const nlohmann::ordered_json &settings);

} // namespace provider_settings
