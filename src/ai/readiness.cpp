/*
 * Derives from plain state values what the menus and the translation may offer, without contacting
 * a provider. Readiness builds on configuration, and the menu and translation rules build on
 * readiness.
 */
#include "ai/readiness.h"

#include "ai/ai_constants.h"

namespace readiness {

bool gemini_configured(const GeminiState &s)
{
    return s.client_available && !s.api_key.trimmed().isEmpty() && !s.model.trimmed().isEmpty();
}

bool lm_studio_ready(const LmStudioState &s)
{
    return s.enabled && s.client_available && !s.base_url.isEmpty() && s.connection_verified && s.model_count > 0;
}

bool gemini_ready(const GeminiState &s)
{
    return s.enabled && gemini_configured(s) && s.connection_verified;
}

MenuState lm_studio_menu(const LmStudioState &s)
{
    if (!s.enabled)
        return {};
    // A provider that is enabled but not ready keeps its menu and settings entry, so its
    // configuration can still be reached.
    return {true, true, lm_studio_ready(s)};
}

MenuState gemini_menu(const GeminiState &s)
{
    if (!s.enabled)
        return {};
    return {true, true, gemini_ready(s)};
}

bool translation_enabled(const LmStudioState &lm, const GeminiState &gemini)
{
    return lm_studio_ready(lm) || gemini_ready(gemini);
}

std::optional<QString> translation_provider(const LmStudioState &lm, const GeminiState &gemini)
{
    // A translation needs a chosen model as well; the menu refill always chooses one.
    if (lm_studio_ready(lm) && lm.model_chosen)
        return ai::provider_lmstudio;
    // Gemini is also the choice when the local server is ready but has no chosen model.
    if (gemini_ready(gemini))
        return ai::provider_gemini;
    return std::nullopt;
}

} // namespace readiness
