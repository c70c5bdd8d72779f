#pragma once
#include "ai/ai_types.h"

#include <QByteArray>
#include <QString>
#include <optional>

// How much of a long prompt a local model server can read. Servers cut a prompt longer than
// their context window without a word (a default Ollama keeps only its last few thousand
// tokens), so the length is asked for once per model, a send that clearly exceeds it is
// questioned, and an answer whose token count shows a cut says so.
namespace context_window {

// A cheap, deliberately low guess of the tokens a text costs: a CJK character is about a third
// of a token at least, other characters a quarter. It only has to tell "clearly too long".
qint64 estimate_tokens(const QString &text);
// The prompt with the history sent ahead of it.
qint64 estimate_tokens(const QString &prompt, const MessageList &history);

// Where each kind of server reports the context length.
enum class Source {
    lm_studio,  // GET /api/v0/models: loaded_context_length, else max_context_length, of the model
    llama_cpp,  // GET /props: default_generation_settings.n_ctx
    ollama,     // POST /api/show: num_ctx of "parameters", else model_info.<arch>.context_length
};
// The context length in one reply; nothing when the reply does not say (or says nonsense).
std::optional<qint64> parse_context_length(Source source, const QByteArray &body, const QString &model);

// The server's root for those calls: the chat address without its trailing "/v1".
QString server_root(const QString &base_url);

// The prompt clearly does not fit: the low estimate alone exceeds the context length.
bool exceeds(qint64 estimate, qint64 context_length);

// After an answer: the server read fewer tokens than it was sent. Either it read exactly as many
// as fit (prompt_tokens reaches the context length), or far fewer than even the low estimate
// (less than half of it, on a prompt long enough for the estimate to mean something).
bool was_cut(qint64 estimate, qint64 prompt_tokens, std::optional<qint64> context_length);

// Prompts shorter than this are never called cut on the estimate alone.
constexpr qint64 min_estimate_for_cut = 1024;

} // namespace context_window
