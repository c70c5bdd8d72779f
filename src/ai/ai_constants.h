#pragma once
#include <QString>
#include <chrono>

// Fixed values of the AI area in one place, with the reason for each chosen time-out.
namespace ai {

inline const QString provider_lmstudio = QStringLiteral("lmstudio");
inline const QString provider_gemini = QStringLiteral("gemini");

// Local model servers ignore the key, but the client always sends one.
inline const QString placeholder_api_key = QStringLiteral("lm-studio");
inline const QString default_lm_studio_base_url = QStringLiteral("http://localhost:1234/v1");
inline const QString default_gemini_model = QStringLiteral("gemini-1.5-flash");

constexpr int default_history_count = 5;
constexpr int max_history_count = 100;

// A chat completion on a local model can take minutes on modest hardware.
constexpr std::chrono::milliseconds chat_completion_timeout{600000};
// The probe and the model list run on the UI thread after the settings dialog and at the end of
// the start-up check: a local server answers in milliseconds, and one that is down must not
// freeze the menus for long.
constexpr std::chrono::milliseconds model_list_timeout{5000};
// The plain GET fallback of the model list.
constexpr std::chrono::milliseconds model_list_fallback_timeout{5000};
// Stop in the AI dialog waits this long for the worker before abandoning it.
constexpr std::chrono::milliseconds stop_wait{500};
// A translation waits synchronously for its answer this long.
constexpr std::chrono::milliseconds translation_wait{30000};
// At program exit, running workers are told to abort their requests; this bounds the wait for
// them to notice, so quitting never waits for a reply.
constexpr std::chrono::milliseconds exit_abort_wait{2000};

constexpr double chat_temperature = 0.7;

} // namespace ai
