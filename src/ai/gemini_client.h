#pragma once
#include "ai/ai_constants.h"
#include "ai/ai_messages.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

// A client for Google's Generative Language REST API (v1beta). A value: it holds the key and the
// API root and sends nothing until asked; each call makes its own connection on the calling
// thread, so a client made anywhere can be used inside one worker.
//
// The key travels only in the x-goog-api-key header. It is never part of a URL, and every error
// text this client returns has the key masked, whatever the server echoed back.
class GeminiClient
{
public:
    // Nothing when the key cannot be sent as a header value or the root is not an http(s)
    // address; `error` says why (without the key).
    static std::optional<GeminiClient> create(const QString &api_key, const QString &api_root = ai::gemini_api_root,
                                              QString *error = nullptr);

    struct TokenCount
    {
        qint64 total_tokens = 0;
        QString error;
        ai_messages::Cause cause = ai_messages::Cause::none;
        bool ok() const { return error.isEmpty(); }
    };
    // POST /v1beta/models/{model}:countTokens with the text as one content.
    TokenCount count_tokens(const QString &model, const QString &text,
                            std::chrono::milliseconds timeout = ai::gemini_quick_call_timeout,
                            const std::atomic_bool *abort = nullptr) const;

    struct Generation
    {
        nlohmann::ordered_json reply;  // the parsed reply on success
        QString error;
        ai_messages::Cause cause = ai_messages::Cause::none;
        bool ok() const { return error.isEmpty(); }
    };
    // POST /v1beta/models/{model}:generateContent with one user content holding the text and no
    // generation settings. A prompt the API blocked (no candidates, a block reason) is an error.
    Generation generate_content(const QString &model, const QString &text,
                                std::chrono::milliseconds timeout = ai::gemini_generate_timeout,
                                const std::atomic_bool *abort = nullptr) const;

    struct Streamed
    {
        QString text;           // the whole answer, or what came before a failure
        QString finish_reason;  // the last one the stream gave
        QString error;
        ai_messages::Cause cause = ai_messages::Cause::none;
        bool ok() const { return error.isEmpty(); }
    };
    // POST /v1beta/models/{model}:streamGenerateContent?alt=sse with the same body: the answer's
    // text goes to `on_text` piece by piece as it arrives, on the calling thread (the key masked
    // even when split across pieces). A plain JSON answer is read as well. After the answer has
    // begun, `idle_timeout` ends a stalled stream.
    Streamed stream_generate_content(const QString &model, const QString &text,
                                     const std::function<void(const QString &)> &on_text,
                                     std::chrono::milliseconds timeout = ai::gemini_generate_timeout,
                                     std::chrono::milliseconds idle_timeout = ai::stream_idle_timeout,
                                     const std::atomic_bool *abort = nullptr) const;

    struct ModelInfo
    {
        QString name;                                   // as listed, with its leading "models/"
        std::optional<QStringList> supported_methods;   // absent when the listing gave none
        bool operator==(const ModelInfo &) const = default;
    };
    struct Models
    {
        QList<ModelInfo> models;
        QString error;
        ai_messages::Cause cause = ai_messages::Cause::none;
        bool ok() const { return error.isEmpty(); }
    };
    // GET /v1beta/models, following nextPageToken until the list ends, for at most
    // ai::gemini_max_model_pages pages; `deadline` bounds the whole listing, all pages together.
    Models list_models(std::chrono::milliseconds deadline = ai::gemini_model_list_deadline,
                       const std::atomic_bool *abort = nullptr) const;

private:
    GeminiClient(QString api_key, QString api_root);
    QUrl model_url(const QString &model, const QString &method) const;
    QString masked(const QString &text) const;

    QString api_key_;
    QString api_root_;
};

namespace gemini {

// "models/x" for "x" or "models/x" (the name trimmed); the id part is percent-encoded so a typed
// name can never reach another path or a query.
QString model_resource(const QString &model);
// The request body of countTokens / generateContent.
QByteArray count_tokens_body(const QString &text);
QByteArray generate_content_body(const QString &text);
// A readable text from a failed answer: "HTTP 404 NOT_FOUND: <the API's message>".
QString error_text(int status, const QByteArray &reason, const QByteArray &body);
// One page of the listing: its models and the next page token (empty at the end).
struct ModelPage
{
    QList<GeminiClient::ModelInfo> models;
    QString next_page_token;
    QString error;
};
ModelPage parse_model_page(const QByteArray &body);
// The names a settings dialog offers: models that can generate content (or say nothing about
// their methods), without "models/", sorted.
QStringList generating_model_names(const QList<GeminiClient::ModelInfo> &models);
// The model to use instead of `stored` when a successful listing does not offer it for generating
// content: the first of `preferred` that the listing offers, else the first generating model in
// the listing's order. Empty when `stored` is offered or nothing else is.
QString replacement_model(const QString &stored, const QList<GeminiClient::ModelInfo> &models,
                          const QStringList &preferred);
// Why creating a client for `api_key` failed, for the writer.
ai_messages::Cause setup_cause(const QString &api_key);

} // namespace gemini
