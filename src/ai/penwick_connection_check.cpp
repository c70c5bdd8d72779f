/*
 * Runs one connection check for both AI providers from a snapshot of the window's settings, then
 * applies the results to the window in a callback. A provider whose verdict is empty keeps its
 * flag and menu as they were.
 */
#include "app/penwick.h"

#include "ai/connection_check.h"
#include "ai/context_lengths.h"
#include "ai/penwick_ai_state.h"
#include "ai/provider_settings.h"

void Penwick::check_ai_connections_with_dialog()
{
    ConnectionCheckConfig config;
    config.check_lm_studio = ai_enabled;
    config.check_gemini = ai_gemini_enabled;
    config.lm_studio_client_available = OPENAI_AVAILABLE;
    config.lm_studio_base_url = lm_studio_base_url;
    config.lm_studio_api_key = provider_settings::api_key(lm_studio_settings);
    config.gemini = gemini_target_of(*this, env().gemini_api_root);
    const QString checked_model = config.gemini.model;
    // The callback works with the model and address the check was started with, not the window's
    // current ones, so a context length is filed under the server that was asked even if
    // lm_studio_base_url has changed since.
    start_connection_check(this, config, [this, checked_model, base_url = config.lm_studio_base_url](
                                             const ConnectionCheckResults &results) {
        if (results.lm_studio_verified) {
            lm_studio_connection_verified = *results.lm_studio_verified;
            // The length belongs to the first listed model; calling first() on an empty list is
            // invalid, hence the second condition.
            if (results.lm_studio_context_length && !results.lm_studio_models.isEmpty())
                context_lengths_of(this).remember(base_url, results.lm_studio_models.first(),
                                                  results.lm_studio_context_length);
            if (ai_enabled && ai_menu) {
                // The list the check read: parsing a long list never runs on the UI thread, and
                // the server is not asked twice.
                update_ai_models_menu(results.lm_studio_models);
                update_lm_studio_menu_state();
            }
        }
        if (results.gemini_verified) {
            gemini_connection_verified = *results.gemini_verified;
            adopt_gemini_model(*this, checked_model, results.gemini_replacement_model);
            if (ai_gemini_enabled && ai_gemini_menu)
                update_gemini_menu_state();
        }
    });
}
