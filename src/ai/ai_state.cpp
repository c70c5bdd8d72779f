/*
 * Narrows the window's AiState to the values that the readiness rule, the probes and a Gemini
 * worker take. Nothing here changes the state.
 */
#include "ai/ai_state.h"

#include "ai/provider_settings.h"
#include "ai/workers.h"
#include "core/json_text.h"

readiness::LmStudioState lm_studio_state_of(const AiState &ai)
{
    // The values are matched by position, so their order must follow LmStudioState.
    return {ai.ai_enabled, ai.OPENAI_AVAILABLE, ai.lm_studio_base_url, ai.lm_studio_connection_verified,
            int(ai.available_models.size()), ai.selected_model.has_value()};
}

readiness::GeminiState gemini_state_of(const AiState &ai)
{
    return {ai.ai_gemini_enabled, ai.GEMINI_AVAILABLE, text_field(ai.gemini_settings, "api_key"),
            text_field(ai.gemini_settings, "model"), ai.gemini_connection_verified};
}

probes::GeminiTarget gemini_target_of(const AiState &ai, const QString &api_root)
{
    // Goes through gemini_state_of so that a probe tests the same key and model the readiness rule
    // judges.
    const readiness::GeminiState state = gemini_state_of(ai);
    return {ai.GEMINI_AVAILABLE, state.api_key, state.model, api_root};
}

GeminiProcessingThread *new_gemini_worker(const AiState &ai, const QString &api_root, const QString &prompt,
                                          const MessageList &history)
{
    auto *worker = new GeminiProcessingThread(provider_settings::api_key(ai.gemini_settings),
                                              provider_settings::gemini_model(ai.gemini_settings), prompt, history);
    // Set after construction, so it must happen before the caller starts the worker.
    worker->api_root = api_root;
    return worker;
}
