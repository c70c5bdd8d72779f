#include "ai/probes.h"

#include "ai/chat_completions_client.h"
#include "ai/gemini_client.h"
#include "core/console.h"

namespace probes {

namespace {

const QString gemini_tag = QStringLiteral("Gemini");

void gemini_log(const QString &message)
{
    console::log(gemini_tag, message);
}

} // namespace

bool lm_studio_available(bool client_available, const QString &base_url, const std::atomic_bool *abort)
{
    if (!client_available)
        return false;
    QString error;
    const auto client = ChatCompletionsClient::create(base_url, ai::placeholder_api_key, &error);
    if (client) {
        const ChatCompletionsClient::Models models = client->list_models(ai::model_list_timeout, abort);
        if (models.ok())
            return true;
        error = models.error;
    }
    console::log(QStringLiteral("AI"), QStringLiteral("LM Studio not available: %1").arg(error));
    return false;
}

bool gemini_connection(const GeminiTarget &target, const std::atomic_bool *abort)
{
    if (!target.client_available) {
        gemini_log(QStringLiteral("モジュールがインポートされていないため接続できません。"));
        return false;
    }
    const QString key = target.api_key.trimmed();
    const QString model = target.model.trimmed();
    gemini_log(QStringLiteral("接続確認: モデル '%1', APIキー %2 文字").arg(model).arg(key.size()));
    if (key.isEmpty() || model.isEmpty()) {
        gemini_log(QStringLiteral("APIキーまたはモデル名が未設定です。"));
        return false;
    }
    QString error;
    const std::optional<GeminiClient> client = GeminiClient::create(key, target.api_root, &error);
    if (!client) {
        gemini_log(QStringLiteral("接続確認に失敗しました: %1").arg(error));
        return false;
    }
    const QString test_text = QStringLiteral("接続テスト");
    const GeminiClient::TokenCount count = client->count_tokens(model, test_text, ai::gemini_quick_call_timeout, abort);
    if (!count.ok()) {
        gemini_log(QStringLiteral("トークン数の取得に失敗しました: %1").arg(count.error));
        const GeminiClient::Generation generation =
            client->generate_content(model, test_text, ai::gemini_check_generate_timeout, abort);
        if (!generation.ok()) {
            gemini_log(QStringLiteral("テスト生成に失敗しました: %1").arg(generation.error));
            const GeminiClient::Models listing = client->list_models(ai::gemini_quick_call_timeout, abort);
            if (!listing.ok()) {
                gemini_log(QStringLiteral("接続確認に失敗しました: %1").arg(generation.error));
                return false;
            }
            gemini_log(QStringLiteral("警告: APIキーは有効ですが、モデル '%1' へのアクセスに失敗しました。").arg(model));
            gemini_log(QStringLiteral("モデル名が正しいか確認してください。"));
        }
    }
    gemini_log(QStringLiteral("接続確認に成功しました。"));
    return true;
}

QStringList gemini_models(const GeminiTarget &target, const std::atomic_bool *abort)
{
    if (!target.client_available) {
        gemini_log(QStringLiteral("モジュールがインポートされていないため接続できません。"));
        return {};
    }
    const QString key = target.api_key.trimmed();
    if (key.isEmpty()) {
        gemini_log(QStringLiteral("APIキーが未設定のため、モデル一覧を取得できません。"));
        return {};
    }
    gemini_log(QStringLiteral("モデル一覧を取得します（APIキー %1 文字）").arg(key.size()));
    QString error;
    const std::optional<GeminiClient> client = GeminiClient::create(key, target.api_root, &error);
    if (!client) {
        gemini_log(QStringLiteral("モデル一覧の取得中にエラーが発生しました: %1").arg(error));
        return {};
    }
    const GeminiClient::Models listing = client->list_models(ai::gemini_quick_call_timeout, abort);
    if (!listing.ok()) {
        gemini_log(QStringLiteral("モデル一覧の取得に失敗しました: %1").arg(listing.error));
        return ai::gemini_fallback_models;
    }
    return gemini::generating_model_names(listing.models);
}

} // namespace probes
