#pragma once
#include "ai/ai_constants.h"
#include "ai/ai_messages.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

// The network probes of the two providers, on values only, so the UI thread, the start-up
// check's worker and the settings dialogs' fetches run the same code. They show nothing; their
// progress goes to the console, and the outcome says why a probe failed.
namespace probes {

struct LmStudioTarget
{
    bool client_available = false;
    QString base_url;
    QString api_key;  // blank: the placeholder is sent
};

struct LmStudioModels
{
    bool reached = false;   // the server answered with a model list (possibly empty)
    QStringList ids;
    ai_messages::Cause cause = ai_messages::Cause::none;
    QString detail;
};

// The local server's model list, on any list it answers.
LmStudioModels lm_studio_models(const LmStudioTarget &target, const std::atomic_bool *abort = nullptr);
// The local server answers its model list.
bool lm_studio_available(bool client_available, const QString &base_url, const std::atomic_bool *abort = nullptr,
                         const QString &api_key = QString());

// The context length the local server reports for `model`, asked the ways LM Studio, llama.cpp's
// server and Ollama answer, in that order; nothing when none of them says. Each question is short
// and bounded, so an unknown server costs a few quick 404s.
std::optional<qint64> lm_studio_context_length(const LmStudioTarget &target, const QString &model,
                                               const std::atomic_bool *abort = nullptr);

struct GeminiTarget
{
    bool client_available = false;
    QString api_key;   // as stored; trimmed here
    QString model;
    QString api_root = ai::gemini_api_root;
};

struct GeminiCheck
{
    bool verified = false;
    ai_messages::Cause cause = ai_messages::Cause::none;  // why it failed
    QString detail;
    // The stored model is not served, the key is valid and the listing offers this one instead.
    QString replacement_model;
};

// Count tokens, else generate, else list models (a valid key whose model did not answer; when
// the listing lacks the model, it names a replacement).
GeminiCheck gemini_check(const GeminiTarget &target, const std::atomic_bool *abort = nullptr);
bool gemini_connection(const GeminiTarget &target, const std::atomic_bool *abort = nullptr);

struct GeminiModelList
{
    QStringList names;
    bool built_in = false;  // the listing failed: the fixed names, not checked against the API
    ai_messages::Cause cause = ai_messages::Cause::none;  // why the listing failed
    QString detail;
};

// The names that can generate content, sorted; the fixed fallback list when the listing fails;
// nothing without a key.
GeminiModelList gemini_model_list(const GeminiTarget &target, const std::atomic_bool *abort = nullptr);
QStringList gemini_models(const GeminiTarget &target, const std::atomic_bool *abort = nullptr);

} // namespace probes
