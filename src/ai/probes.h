#pragma once
#include "ai/ai_constants.h"

#include <QString>
#include <QStringList>
#include <atomic>

// The network probes of the two providers, on values only, so the UI thread and the start-up
// check's worker run the same code. They show nothing; their progress goes to the console.
namespace probes {

// The local server answers its model list.
bool lm_studio_available(bool client_available, const QString &base_url, const std::atomic_bool *abort = nullptr);

struct GeminiTarget
{
    bool client_available = false;
    QString api_key;   // as stored; trimmed here
    QString model;
    QString api_root = ai::gemini_api_root;
};

// Count tokens, else generate, else list models (a valid key whose model did not answer).
bool gemini_connection(const GeminiTarget &target, const std::atomic_bool *abort = nullptr);

// The names that can generate content, sorted; the fixed fallback list when the listing fails;
// nothing without a key.
QStringList gemini_models(const GeminiTarget &target, const std::atomic_bool *abort = nullptr);

} // namespace probes
