/*
 * Completes a PenwickEnv on a copy: resolved() keeps what the caller set and fills the gaps, paths
 * first, since the location lookup needs the executable path and the state folder can fall back on
 * the application folder.
 */
#include "app/penwick_env.h"

#include "ai/ai_constants.h"
#include "app/app_location.h"
#include "app/user_prompts.h"
#include "settings/credential_store.h"

#include <QCoreApplication>
#include <QDesktopServices>

PenwickEnv PenwickEnv::resolved() const
{
    PenwickEnv env = *this;
    if (env.executable_path.isEmpty())
        env.executable_path = QCoreApplication::applicationFilePath();
    if (env.app_dir.isEmpty() || env.resource_dir.isEmpty()) {
        const AppLocations locations = current_app_locations(env.executable_path);
        if (env.app_dir.isEmpty()) {
            env.app_dir = locations.app_dir;
            // Applies only when app_dir was empty too. A caller that sets app_dir alone, say to a
            // temp dir, gets that same folder as state_dir below, even for an installed copy.
            if (env.state_dir.isEmpty() && locations.installed)
                env.state_dir = user_state_dir();
        }
        if (env.resource_dir.isEmpty())
            env.resource_dir = locations.resource_dir;
    }
    if (env.state_dir.isEmpty())
        env.state_dir = env.app_dir;
    // Tests for unset, so an explicit 0 ms is kept.
    if (!env.recovery_idle)
        env.recovery_idle = std::chrono::milliseconds(2000);
    if (!env.recovery_interval)
        env.recovery_interval = std::chrono::milliseconds(30000);
    if (!env.prompts)
        env.prompts = std::make_shared<QtUserPrompts>();
    if (!env.credentials)
        env.credentials = std::make_shared<KeychainCredentialStore>();
    if (env.gemini_api_root.isEmpty())
        env.gemini_api_root = ai::gemini_api_root;
    if (!env.translation_wait)
        env.translation_wait = ai::translation_wait;
    if (!env.open_url)
        env.open_url = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return env;
}
