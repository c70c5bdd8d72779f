#include "ai/chat_completions_client.h"
#include "core/json_text.h"

#include "core/http_call.h"
#include "core/mask_secrets.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

QString text_of(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Some servers send the content as a list of typed parts.
    if (value.is_array()) {
        QString joined;
        for (const Json &part : value) {
            if (part.is_object() && part.contains("text") && part["text"].is_string())
                joined += QString::fromStdString(part["text"].get<std::string>());
        }
        return joined;
    }
    return QString();
}

QStringList ids_of(const Json &list)
{
    QStringList ids;
    for (const Json &element : list) {
        QString id;
        if (element.is_object() && element.contains("id") && element["id"].is_string())
            id = QString::fromStdString(element["id"].get<std::string>());
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}

} // namespace

namespace chat_completions {

QByteArray request_body(const QString &model, const MessageList &messages, double temperature)
{
    Json body = Json::object();
    body["model"] = model.toStdString();
    Json list = Json::array();
    for (const ChatMessage &m : messages)
        list.push_back(Json{{"role", m.role.toStdString()}, {"content", m.content.toStdString()}});
    body["messages"] = std::move(list);
    body["temperature"] = temperature;
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

ChatCompletionsClient::Completion parse_reply(const QByteArray &body)
{
    ChatCompletionsClient::Completion out;
    const std::optional<Json> reply = parse_json(body, &out.error);
    if (!reply)
        return out;
    const Json *choices = reply->is_object() && reply->contains("choices") ? &(*reply)["choices"] : nullptr;
    if (!choices || !choices->is_array() || choices->empty()) {
        out.error = QStringLiteral("The server's reply holds no choices");
        return out;
    }
    const Json &first = choices->front();
    // A first choice without text content (a tool call, a refusal without text) is an empty answer.
    if (first.is_object() && first.contains("message") && first["message"].is_object()
        && first["message"].contains("content"))
        out.content = text_of(first["message"]["content"]);
    if (first.is_object() && first.contains("finish_reason") && first["finish_reason"].is_string())
        out.finish_reason = QString::fromStdString(first["finish_reason"].get<std::string>());
    const auto usage = reply->find("usage");
    if (usage != reply->end() && usage->is_object() && usage->contains("prompt_tokens")
        && (*usage)["prompt_tokens"].is_number_integer() && (*usage)["prompt_tokens"].get<qint64>() > 0)
        out.prompt_tokens = (*usage)["prompt_tokens"].get<qint64>();
    return out;
}

ChatCompletionsClient::Models parse_models(const QByteArray &body)
{
    ChatCompletionsClient::Models out;
    const std::optional<Json> reply = parse_json(body, &out.error);
    if (!reply) {
        out.cause = ai_messages::Cause::reply_unreadable;
        return out;
    }
    if (reply->is_array()) {
        out.ids = ids_of(*reply);
        return out;
    }
    if (reply->is_object()) {
        const auto data = reply->find("data");
        // Some servers leave "data" out, or null, when no model is loaded.
        if (data == reply->end() || data->is_null())
            return out;
        if (data->is_array()) {
            out.ids = ids_of(*data);
            return out;
        }
    }
    out.error = QStringLiteral("The server's model list holds no data");
    out.cause = ai_messages::Cause::reply_unreadable;
    return out;
}

QStringList fetch_fallback_models(const QString &base_url, const QString &api_key, QString *error)
{
    http::Request request;
    request.url = QUrl(base_url + QStringLiteral("/models"));
    request.timeout = ai::model_list_fallback_timeout;
    request.max_reply_bytes = ai::max_model_list_bytes;
    if (!api_key.isEmpty())
        request.headers = {{"Authorization", "Bearer " + api_key.toUtf8()}};
    const http::Result result = http::call(request);
    if (result.status == 200 && result.ok())
        return parse_fallback_models(result.body);
    if (error && (result.status == 0 || result.too_large || result.redirect_refused))
        *error = result.error;
    return {};
}

QStringList parse_fallback_models(const QByteArray &body)
{
    return parse_models(body).ids;
}

} // namespace chat_completions

ChatCompletionsClient::ChatCompletionsClient(QString base_url, QString api_key)
    : base_url_(std::move(base_url)), api_key_(std::move(api_key))
{
}

std::optional<ChatCompletionsClient> ChatCompletionsClient::create(const QString &base_url, const QString &api_key,
                                                                   QString *error)
{
    const QUrl url(base_url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        if (error)
            *error = QStringLiteral("The server address is not an http or https URL: %1").arg(base_url);
        return std::nullopt;
    }
    return ChatCompletionsClient(base_url, api_key);
}

QString ChatCompletionsClient::masked(const QString &text) const
{
    // The placeholder is no secret; a real key a server echoes back is.
    return api_key_ == ai::placeholder_api_key ? text : mask_secrets(text, {api_key_});
}

QUrl ChatCompletionsClient::endpoint(const QString &path) const
{
    QString base = base_url_;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + path);
}

ChatCompletionsClient::Models ChatCompletionsClient::list_models(std::chrono::milliseconds timeout,
                                                                 const std::atomic_bool *abort) const
{
    http::Request request;
    request.url = endpoint(QStringLiteral("/models"));
    request.headers = {{"Authorization", "Bearer " + api_key_.toUtf8()}};
    request.timeout = timeout;
    request.cancel = abort;
    request.max_reply_bytes = ai::max_model_list_bytes;
    const http::Result result = http::call(request);
    if (!result.ok()) {
        // A 404 here means the address is not the API's, not that a model is missing.
        const ai_messages::Cause cause = result.status == 404 && !result.too_large
            ? ai_messages::Cause::api_not_found
            : ai_messages::cause_of(result);
        return Models{{}, masked(result.error), cause};
    }
    ChatCompletionsClient::Models models = chat_completions::parse_models(result.body);
    models.error = masked(models.error);
    return models;
}

ChatCompletionsClient::Completion ChatCompletionsClient::chat_completion(const QString &model,
                                                                         const MessageList &messages,
                                                                         std::chrono::milliseconds timeout,
                                                                         const std::atomic_bool *abort) const
{
    http::Request request;
    request.method = "POST";
    request.url = endpoint(QStringLiteral("/chat/completions"));
    request.headers = {{"Authorization", "Bearer " + api_key_.toUtf8()}, {"Content-Type", "application/json"}};
    request.body = chat_completions::request_body(model, messages, ai::chat_temperature);
    request.timeout = timeout;
    request.cancel = abort;
    request.max_reply_bytes = ai::max_chat_answer_bytes;
    const http::Result result = http::call(request);
    if (!result.ok())
        return Completion{{}, masked(result.error), ai_messages::cause_of(result), {}};
    Completion reply = chat_completions::parse_reply(result.body);
    if (!reply.ok())
        reply.cause = ai_messages::Cause::reply_unreadable;
    reply.error = masked(reply.error);
    reply.content = masked(reply.content);
    return reply;
}
