#pragma once
#include "ai/ai_types.h"
#include "ai/probes.h"
#include "ai/readiness.h"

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

class GeminiProcessingThread;

// The provider fields as the values the readiness rule takes.
readiness::LmStudioState lm_studio_state_of(const AiState &ai);
readiness::GeminiState gemini_state_of(const AiState &ai);
// The Gemini settings with the API root the window uses, as the probes take them.
probes::GeminiTarget gemini_target_of(const AiState &ai, const QString &api_root);
// A worker for one Gemini request with the stored key and model, not yet started.
GeminiProcessingThread *new_gemini_worker(const AiState &ai, const QString &api_root, const QString &prompt,
                                          const MessageList &history);
