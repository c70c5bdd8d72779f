#pragma once
#include <QString>
#include <QStringList>
#include <chrono>

// Fixed values of the AI area in one place, with the reason for each chosen time-out.
namespace ai {

inline const QString provider_lmstudio = QStringLiteral("lmstudio");
inline const QString provider_gemini = QStringLiteral("gemini");

// Local model servers ignore the key, but the client always sends one.
inline const QString placeholder_api_key = QStringLiteral("lm-studio");
inline const QString default_lm_studio_base_url = QStringLiteral("http://localhost:1234/v1");
// A model the API serves today; when it is retired, the connection check moves a stored default to
// a served model by itself.
inline const QString default_gemini_model = QStringLiteral("gemini-2.5-flash");

constexpr int default_history_count = 5;
constexpr int max_history_count = 100;

// A chat completion on a local model can take minutes on modest hardware.
constexpr std::chrono::milliseconds chat_completion_timeout{600000};
// A streamed answer that has begun and then sends nothing for this long has stalled: a model
// that is generating sends a token every fraction of a second, and servers that pause send
// keep-alive comments well within it. The overall limits still apply.
constexpr std::chrono::milliseconds stream_idle_timeout{120000};
// The dialog shows streamed text at most this often (about 20 times a second), never per token.
constexpr std::chrono::milliseconds stream_append_interval{50};
// The probe and the model list run on the UI thread after the settings dialog and at the end of
// the start-up check: a local server answers in milliseconds, and one that is down must not
// freeze the menus for long.
constexpr std::chrono::milliseconds model_list_timeout{5000};
// Each question for a local server's context length (three kinds of server are asked in turn,
// off the UI thread); a server that knows answers at once.
constexpr std::chrono::milliseconds context_length_timeout{3000};
// The plain GET fallback of the model list.
constexpr std::chrono::milliseconds model_list_fallback_timeout{5000};
// Stop in the AI dialog waits this long for the worker before abandoning it.
constexpr std::chrono::milliseconds stop_wait{500};
// A translation waits for its answer at most this long (the window takes input meanwhile).
constexpr std::chrono::milliseconds translation_wait{30000};
// At program exit, running workers are told to abort their requests; this bounds the wait for
// them to notice, so quitting never waits for a reply.
constexpr std::chrono::milliseconds exit_abort_wait{2000};

constexpr double chat_temperature = 0.7;

// The "AI" menu gives this many of the local server's models an entry of their own; the rest are
// picked from a searchable list. A menu taller than the screen is unusable, and one entry per model
// made a server listing hundreds of thousands hold the UI thread for half a minute.
constexpr int model_menu_entries = 20;
// The searchable list shows this many matches at a time; typing narrows it.
constexpr int model_picker_rows = 500;

// How much of a server's answer is taken before the call is refused. A model list is a few
// kilobytes even on a server with hundreds of models; a chat answer of a long-context model is
// a few megabytes of JSON at most, so tens of megabytes leave room without letting a broken
// server fill the memory. A token count is one number.
constexpr qint64 max_model_list_bytes = 8 * 1024 * 1024;
constexpr qint64 max_chat_answer_bytes = 32 * 1024 * 1024;
constexpr qint64 max_token_count_bytes = 1024 * 1024;

// A long answer goes into the dialog's output box a piece at a time, each step stopping after
// its time budget, so the dialog keeps answering input while a book-length answer is shown.
constexpr qsizetype output_piece_chars = 16 * 1024;
constexpr std::chrono::milliseconds output_step_budget{15};

// Google's Generative Language API (v1beta); tests point the window elsewhere through PenwickEnv.
inline const QString gemini_api_root = QStringLiteral("https://generativelanguage.googleapis.com");
// The model names offered when the API's listing fails, in this order: general models the listing
// is likely to return. The same order is the preference when a retired model must be replaced.
inline const QStringList gemini_fallback_models = {QStringLiteral("gemini-2.5-flash"), QStringLiteral("gemini-2.5-pro"),
                                                   QStringLiteral("gemini-2.5-flash-lite"),
                                                   QStringLiteral("gemini-2.0-flash")};
// Counting tokens and one page of the model list are cheap calls the API answers in well under a
// second; they run on the UI thread from the settings dialog, so a stalled network must release
// the window soon.
constexpr std::chrono::milliseconds gemini_quick_call_timeout{10000};
// The connection check's generate step answers a two-word prompt; a loaded service can take a
// few seconds for that, but not more.
constexpr std::chrono::milliseconds gemini_check_generate_timeout{20000};
// A real request from the AI dialog: long answers from large models take a minute or two, and
// the dialog's Stop is always available meanwhile.
constexpr std::chrono::milliseconds gemini_generate_timeout{300000};
// The API lists a few dozen models on one page of 1000; a listing that goes on (a server repeating
// its page token, or inventing new ones) is cut off after this many pages.
constexpr int gemini_max_model_pages = 10;
// The whole model listing, all its pages together: it decides what the settings dialog offers and,
// in the connection check after the dialog's OK, runs on the UI thread, so a host that answers
// each page slowly must not hold the window for pages times the per-call time-out.
constexpr std::chrono::milliseconds gemini_model_list_deadline{15000};

} // namespace ai
