#pragma once
#include <QString>
#include <optional>

// When the AI request entries and the translation entries are usable. One widget-free rule for
// the menus, the translation state and the translation's choice of provider.
namespace readiness {

struct LmStudioState
{
    bool enabled = false;             // switched on for this run
    bool client_available = false;    // the chat-completions client is part of the build
    QString base_url;
    bool connection_verified = false;
    int model_count = 0;              // models offered at the last fill of the menu
    bool model_chosen = false;
};

struct GeminiState
{
    bool enabled = false;
    bool client_available = false;
    QString api_key;                  // as stored; blanks count as missing
    QString model;
    bool connection_verified = false;
};

// The key and the model are present (and the client exists); nothing is sent.
bool gemini_configured(const GeminiState &s);

// "エディタ", "ダイアログ" and the model entries of the local server's menu.
bool lm_studio_ready(const LmStudioState &s);
// "エディタ" and "ダイアログ" of the Gemini menu.
bool gemini_ready(const GeminiState &s);
// What a provider's menu offers: the menu itself, its "設定" entry, and its request entries
// ("エディタ", "ダイアログ", and the local server's model entries). A provider switched off for
// this run offers nothing.
struct MenuState
{
    bool menu = false;
    bool settings = false;
    bool requests = false;
    bool operator==(const MenuState &) const = default;
};
MenuState lm_studio_menu(const LmStudioState &s);
MenuState gemini_menu(const GeminiState &s);

// Both translation entries share this one state.
bool translation_enabled(const LmStudioState &lm, const GeminiState &gemini);
// The provider a translation goes to: the local server first. Nothing when neither is ready.
std::optional<QString> translation_provider(const LmStudioState &lm, const GeminiState &gemini);

} // namespace readiness
