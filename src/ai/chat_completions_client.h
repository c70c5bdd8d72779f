#pragma once
#include "ai/ai_constants.h"
#include "ai/ai_messages.h"
#include "ai/ai_types.h"

#include "core/http_call.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// A client for an OpenAI-compatible chat-completions server (LM Studio, llama.cpp's server,
// Ollama's /v1, vLLM ...). A value: it holds the base URL and the key and sends nothing until
// asked; each call makes its own connection on the calling thread, so a client made on the UI
// thread can be handed to one worker.
class ChatCompletionsClient
{
public:
    // Nothing when the base URL is not an http(s) address with a host; `error` says why.
    static std::optional<ChatCompletionsClient> create(const QString &base_url, const QString &api_key,
                                                        QString *error = nullptr);

    QString base_url() const { return base_url_; }

    struct Models
    {
        QStringList ids;  // in the server's order
        QString error;    // empty on success
        ai_messages::Cause cause = ai_messages::Cause::none;
        bool ok() const { return error.isEmpty(); }
    };
    // GET {base}/models: the `id` of each element of `data` (or of a bare array) that has one.
    Models list_models(std::chrono::milliseconds timeout = ai::model_list_timeout,
                       const std::atomic_bool *abort = nullptr) const;

    struct Completion
    {
        QString content;  // the first choice's message content
        QString error;    // empty on success
        ai_messages::Cause cause = ai_messages::Cause::none;
        QString finish_reason;  // the first choice's, as sent ("stop", "length" ...)
        // usage.prompt_tokens: how much of the prompt the server read; nothing when not said.
        std::optional<qint64> prompt_tokens;
        bool ok() const { return error.isEmpty(); }
    };
    // POST {base}/chat/completions with exactly model, messages and temperature. `abort` ends the
    // wait early (only the program's exit uses it).
    Completion chat_completion(const QString &model, const MessageList &messages,
                               std::chrono::milliseconds timeout = ai::chat_completion_timeout,
                               const std::atomic_bool *abort = nullptr) const;

    // The same request with "stream": true. The answer's text goes to `on_text` piece by piece as
    // the server sends it, on the calling thread; the result holds the whole text, and the text
    // received so far when the call fails midway. A server that answers with one plain JSON body
    // instead works too. After the answer has begun, `idle_timeout` ends a stalled stream.
    Completion stream_chat_completion(const QString &model, const MessageList &messages,
                                      const std::function<void(const QString &)> &on_text,
                                      std::chrono::milliseconds timeout = ai::chat_completion_timeout,
                                      std::chrono::milliseconds idle_timeout = ai::stream_idle_timeout,
                                      const std::atomic_bool *abort = nullptr) const;

private:
    ChatCompletionsClient(QString base_url, QString api_key);
    http::Request chat_request(const QString &model, const MessageList &messages, bool stream,
                               std::chrono::milliseconds timeout, const std::atomic_bool *abort) const;
    QUrl endpoint(const QString &path) const;
    QString masked(const QString &text) const;

    QString base_url_;
    QString api_key_;
};

namespace chat_completions {

// With `stream`, "stream": true follows the three fields.
QByteArray request_body(const QString &model, const MessageList &messages, double temperature, bool stream = false);
// usage.prompt_tokens of a whole reply or of a streamed event, when it is a positive count.
std::optional<qint64> prompt_tokens_of(const nlohmann::ordered_json &reply);
// A chat reply body: the first choice's content, or a readable error.
ChatCompletionsClient::Completion parse_reply(const QByteArray &body);
// A /models body: "data" of an object (absent or null: no models), or a bare array. Elements
// without a non-empty "id" are skipped and the rest keep their order, so one odd entry never
// hides the others. Anything else is an error.
ChatCompletionsClient::Models parse_models(const QByteArray &body);
// The same reading for the plain-HTTP fallback, where anything unreadable is the empty list.
QStringList parse_fallback_models(const QByteArray &body);
// The fallback itself: base_url + "/models" read with a short time-out, the key (when one is
// stored) sent as for any other call. The empty list when it fails too; `error` then says why
// when the server could not be read at all.
QStringList fetch_fallback_models(const QString &base_url, const QString &api_key, QString *error = nullptr);

} // namespace chat_completions
