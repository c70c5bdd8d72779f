#pragma once
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace http {
struct Result;
}

// What the writer is told when an AI call fails or an answer is not a whole answer: one sentence
// naming the cause and the next step, and the technical detail on a second line. All such texts
// live in one table here so they stay consistent and can be reviewed together.
namespace ai_messages {

// `any` marks the rows that read the same for both providers.
enum class Provider { lm_studio, gemini, any };

// Why a call failed, as far as the writer can act on it.
enum class Cause {
    none,
    unreachable,       // no answer at all: refused, host not found, closed
    timed_out,
    key_missing,
    key_refused,       // 401/403, or Gemini's 400 for an invalid key
    model_not_served,  // 404 on a model
    api_not_found,     // 404 on the model list: the address is not the API's
    quota,             // 429
    server_failed,     // 5xx
    request_refused,   // any other 4xx
    prompt_blocked,
    reply_unreadable,
    reply_too_large,
    setup_invalid,     // an address or key that cannot be sent at all
    insecure_redirect,       // an https server sent the request on to plain http
    redirect_refused,        // the server sent the request on to another host or port
    certificate_untrusted,   // TLS refused the server's certificate
    other,
    // Answers that arrived without being whole answers.
    answer_cut_length,
    answer_blocked_safety,
    answer_recitation,
    answer_stopped,
    answer_empty,
};

// The cause of one failed HTTP call. Gemini's refused key comes back as HTTP 400, told apart by
// the API's own reason in the body.
Cause cause_of(const http::Result &result);

// The cause of an answer that ended for `finish_reason` (Gemini's finishReason or a chat
// server's finish_reason); none for a normal end.
Cause cause_of_finish(const QString &finish_reason, bool has_text);

struct Context
{
    Provider provider = Provider::lm_studio;
    QString server;   // "host:port" of the local server
    QString model;
    std::chrono::milliseconds timeout{0};
};

struct Message
{
    QString text;    // the sentence with the next step
    QString detail;  // the technical line, possibly empty
    // The text, then the detail on its own line when there is one.
    QString full() const;
};

Message describe(Cause cause, const Context &context, const QString &detail = QString());

// "host:port" of a server address, for the texts above.
QString server_of(const QString &base_url);

// One row of the table, as written (with its %server, %model and %seconds placeholders).
struct Entry
{
    Provider provider;
    Cause cause;
    QString text;
};
const QList<Entry> &table();

// Texts that are not failures of one call.
// The listing failed, so the built-in names are shown instead: they were not checked.
QString built_in_models_note();
// The stored model is not served and another was chosen and stored.
QString model_replaced(const QString &old_model, const QString &new_model);
// A prompt that clearly does not fit the local server's context window: the question whether to
// send it anyway. `server` is "host:port".
Message context_exceeded(qint64 estimate, qint64 context_length, const QString &server);
// The line under an answer whose token count shows the server read less than it was sent.
Message prompt_cut(qint64 prompt_tokens, qint64 estimate, std::optional<qint64> context_length);
// The model box is being filled / was left as it was.
QString fetching();
QString fetch_cancelled();

} // namespace ai_messages
