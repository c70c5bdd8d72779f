#pragma once
#include "ai/ai_types.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

// The AI providers' settings, readiness and conversation history as the window holds them.
struct AiState
{
    bool OPENAI_AVAILABLE = true;
    bool GEMINI_AVAILABLE = true;
    bool ai_enabled = true;
    bool ai_gemini_enabled = true;
    std::optional<QString> selected_model;
    QStringList available_models;
    nlohmann::ordered_json lm_studio_settings = nlohmann::ordered_json::object();
    QString lm_studio_base_url;
    bool lm_studio_connection_verified = false;
    nlohmann::ordered_json gemini_settings = nlohmann::ordered_json::object();
    bool gemini_connection_verified = false;
    QString history_file;
    AiHistory ai_history;
    bool _ai_check_needed = false;
};
