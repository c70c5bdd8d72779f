#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

class TestEnv;

// The settings files an AI window test starts from: settings.json with the two providers switched
// as asked; secret.json with the local server's section (its address, and its history settings
// when given) and the Gemini section when given (its key goes to the credential store at load).
struct AiSettingsFiles
{
    bool lm = false;
    bool gemini = false;
    QString lm_base_url = QStringLiteral("http://127.0.0.1:1/v1");
    struct History
    {
        bool use = false;
        int count = 5;
    };
    std::optional<History> lm_history;
    nlohmann::ordered_json gemini_section;  // null: no Gemini section
};
void write_ai_settings(TestEnv &t, const AiSettingsFiles &files);
