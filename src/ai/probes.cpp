/*
 * Asks an LM Studio server and the Gemini API whether they can be used, which models they list and
 * how long a model's context is. The probes work from a target passed in and return plain results,
 * so they depend on no window. Keys are trimmed before use, and a target without an available
 * client ends a probe before any request. The abort flag is not polled here but handed to each
 * network call. lm_studio_available, gemini_connection and gemini_models reduce the result of a
 * fuller probe to one field.
 */
#include "ai/probes.h"

#include "ai/chat_completions_client.h"
#include "ai/context_window.h"
#include "ai/gemini_client.h"
#include "core/console.h"
#include "core/http_call.h"

#include <nlohmann/json.hpp>

namespace probes {

namespace {

const QString gemini_tag = QStringLiteral("Gemini");

void gemini_log(const QString &message)
{
    console::log(gemini_tag, message);
}

} // namespace

LmStudioModels lm_studio_models(const LmStudioTarget &target, const std::atomic_bool *abort)
{
    LmStudioModels out;
    if (!target.client_available)
        return out;
    // Trimmed before the test, so a key made only of spaces counts as no key and the placeholder
    // is used.
    const QString key = target.api_key.trimmed().isEmpty() ? ai::placeholder_api_key : target.api_key.trimmed();
    // On failure create() leaves its reason in out.detail, where a failed listing puts its error
    // too, so the log line below serves both.
    const auto client = ChatCompletionsClient::create(target.base_url, key, &out.detail);
    if (!client) {
        out.cause = ai_messages::Cause::setup_invalid;
    } else {
        const ChatCompletionsClient::Models models = client->list_models(ai::model_list_timeout, abort);
        if (models.ok()) {
            out.reached = true;
            out.ids = models.ids;
            return out;
        }
        out.cause = models.cause;
        out.detail = models.error;
    }
    console::log(QStringLiteral("AI"), QStringLiteral("LM Studio not available: %1").arg(out.detail));
    return out;
}

bool lm_studio_available(bool client_available, const QString &base_url, const std::atomic_bool *abort,
                         const QString &api_key)
{
    // Reached means the listing succeeded; a server that answers with no models at all is still
    // available.
    return lm_studio_models({client_available, base_url, api_key}, abort).reached;
}

std::optional<qint64> lm_studio_context_length(const LmStudioTarget &target, const QString &model,
                                               const std::atomic_bool *abort)
{
    if (!target.client_available || model.isEmpty())
        return std::nullopt;
    const QString root = context_window::server_root(target.base_url);
    const QString key = target.api_key.trimmed().isEmpty() ? ai::placeholder_api_key : target.api_key.trimmed();
    using context_window::Source;
    struct Question
    {
        Source source;
        QByteArray method;
        QString path;
        QByteArray body;
    };
    // Built by the JSON library so that special characters in a model name are escaped: a"b
    // becomes {"model":"a\"b"}.
    const std::string model_json = nlohmann::json{{"model", model.toStdString()}}.dump();
    // Each kind of server reports its context length at a path of its own, so they are tried in
    // this order until one gives a length.
    const Question questions[] = {
        {Source::lm_studio, "GET", QStringLiteral("/api/v0/models"), {}},
        {Source::llama_cpp, "GET", QStringLiteral("/props"), {}},
        {Source::ollama, "POST", QStringLiteral("/api/show"), QByteArray::fromStdString(model_json)},
    };
    for (const Question &q : questions) {
        http::Request request;
        request.method = q.method;
        request.url = QUrl(root + q.path);
        request.headers = {{"Authorization", "Bearer " + key.toUtf8()}};
        // Only the POST question has a body, so the two GET requests go out without a content
        // type.
        if (!q.body.isEmpty())
            request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        request.body = q.body;
        request.timeout = ai::context_length_timeout;
        request.cancel = abort;
        request.max_reply_bytes = ai::max_model_list_bytes;
        const http::Result result = http::call(request);
        // A cancel ends the whole search, while any other failure only moves on to the next
        // question.
        if (result.cancelled)
            return std::nullopt;
        if (!result.ok())
            continue;
        // A successful reply that holds no length for this model also falls through to the next
        // question.
        if (const auto length = context_window::parse_context_length(q.source, result.body, model)) {
            console::log(QStringLiteral("AI"),
                         QStringLiteral("context length of '%1': %2 tokens (%3)").arg(model).arg(*length).arg(q.path));
            return length;
        }
    }
    return std::nullopt;
}

GeminiCheck gemini_check(const GeminiTarget &target, const std::atomic_bool *abort)
{
    // Up to three requests are made, each only if the one before failed: a token count, a short
    // generation, then the model list. The check is verified as soon as one succeeds, so a working
    // key passes even when its model does not answer; replacement_model can be filled only in that
    // last case.
    GeminiCheck out;
    if (!target.client_available) {
        gemini_log(QStringLiteral("モジュールがインポートされていないため接続できません。"));
        out.cause = ai_messages::Cause::other;
        return out;
    }
    const QString key = target.api_key.trimmed();
    const QString model = target.model.trimmed();
    // The log line gives the key's length, not its text.
    gemini_log(QStringLiteral("接続確認: モデル '%1', APIキー %2 文字").arg(model).arg(key.size()));
    if (key.isEmpty() || model.isEmpty()) {
        gemini_log(QStringLiteral("APIキーまたはモデル名が未設定です。"));
        // With both fields empty, the missing key is the cause reported.
        out.cause = key.isEmpty() ? ai_messages::Cause::key_missing : ai_messages::Cause::model_not_served;
        return out;
    }
    const std::optional<GeminiClient> client = GeminiClient::create(key, target.api_root, &out.detail);
    if (!client) {
        gemini_log(QStringLiteral("接続確認に失敗しました: %1").arg(out.detail));
        out.cause = gemini::setup_cause(key);
        return out;
    }
    const QString test_text = QStringLiteral("接続テスト");
    const GeminiClient::TokenCount count = client->count_tokens(model, test_text, ai::gemini_quick_call_timeout, abort);
    if (!count.ok()) {
        gemini_log(QStringLiteral("トークン数の取得に失敗しました: %1").arg(count.error));
        const GeminiClient::Generation generation =
            client->generate_content(model, test_text, ai::gemini_check_generate_timeout, abort);
        if (!generation.ok()) {
            gemini_log(QStringLiteral("テスト生成に失敗しました: %1").arg(generation.error));
            // The listing does not name the model, so its success shows that the key works and
            // that the trouble lies with the model.
            const GeminiClient::Models listing = client->list_models(ai::gemini_model_list_deadline, abort);
            if (!listing.ok()) {
                gemini_log(QStringLiteral("接続確認に失敗しました: %1").arg(generation.error));
                // The generation's error is the one returned, since it concerns the configured
                // model; the listing's own error is dropped.
                out.cause = generation.cause;
                out.detail = generation.error;
                return out;
            }
            gemini_log(QStringLiteral("警告: APIキーは有効ですが、モデル '%1' へのアクセスに失敗しました。").arg(model));
            gemini_log(QStringLiteral("モデル名が正しいか確認してください。"));
            // An empty name here means there is nothing to offer, and adopt_gemini_model then
            // leaves the stored model alone.
            out.replacement_model = gemini::replacement_model(model, listing.models, ai::gemini_fallback_models);
        }
    }
    gemini_log(QStringLiteral("接続確認に成功しました。"));
    out.verified = true;
    return out;
}

bool gemini_connection(const GeminiTarget &target, const std::atomic_bool *abort)
{
    return gemini_check(target, abort).verified;
}

GeminiModelList gemini_model_list(const GeminiTarget &target, const std::atomic_bool *abort)
{
    GeminiModelList out;
    if (!target.client_available) {
        gemini_log(QStringLiteral("モジュールがインポートされていないため接続できません。"));
        return out;
    }
    const QString key = target.api_key.trimmed();
    if (key.isEmpty()) {
        gemini_log(QStringLiteral("APIキーが未設定のため、モデル一覧を取得できません。"));
        out.cause = ai_messages::Cause::key_missing;
        return out;
    }
    gemini_log(QStringLiteral("モデル一覧を取得します（APIキー %1 文字）").arg(key.size()));
    const std::optional<GeminiClient> client = GeminiClient::create(key, target.api_root, &out.detail);
    if (!client) {
        gemini_log(QStringLiteral("モデル一覧の取得中にエラーが発生しました: %1").arg(out.detail));
        out.cause = gemini::setup_cause(key);
        return out;
    }
    const GeminiClient::Models listing = client->list_models(ai::gemini_model_list_deadline, abort);
    if (!listing.ok()) {
        gemini_log(QStringLiteral("モデル一覧の取得に失敗しました: %1").arg(listing.error));
        // A failed listing still gives names to choose from. built_in marks them as not coming
        // from the API, and cause and detail tell why; the earlier failures above return no names.
        out.names = ai::gemini_fallback_models;
        out.built_in = true;
        out.cause = listing.cause;
        out.detail = listing.error;
        return out;
    }
    out.names = gemini::generating_model_names(listing.models);
    return out;
}

QStringList gemini_models(const GeminiTarget &target, const std::atomic_bool *abort)
{
    // Drops built_in and cause, so the caller cannot tell fallback names from listed ones;
    // gemini_model_list keeps them apart.
    return gemini_model_list(target, abort).names;
}

} // namespace probes
