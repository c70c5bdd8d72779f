#include "app/penwick.h"

#include "ai/connection_check.h"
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
    start_connection_check(this, config, [this, checked_model](std::optional<bool> lm_studio, std::optional<bool> gemini,
                                                               const QString &replacement) {
        if (lm_studio) {
            lm_studio_connection_verified = *lm_studio;
            if (ai_enabled && ai_menu) {
                update_ai_models_menu();
                update_lm_studio_menu_state();
            }
        }
        if (gemini) {
            gemini_connection_verified = *gemini;
            adopt_gemini_model(*this, checked_model, replacement);
            if (ai_gemini_enabled && ai_gemini_menu)
                update_gemini_menu_state();
        }
    });
}
