#include "ai/chat_completions_client.h"
#include "core/json_text.h"

#include "core/http_call.h"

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

QStringList ids_of(const Json &list, bool skip_missing)
{
    QStringList ids;
    for (const Json &element : list) {
        QString id;
        if (element.is_object() && element.contains("id") && element["id"].is_string())
            id = QString::fromStdString(element["id"].get<std::string>());
        if (id.isEmpty() && skip_missing)
            continue;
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
    return out;
}

ChatCompletionsClient::Models parse_models(const QByteArray &body)
{
    ChatCompletionsClient::Models out;
    const std::optional<Json> reply = parse_json(body, &out.error);
    if (!reply)
        return out;
    if (!reply->is_object() || !reply->contains("data") || !(*reply)["data"].is_array()) {
        out.error = QStringLiteral("The server's model list holds no data");
        return out;
    }
    const QStringList ids = ids_of((*reply)["data"], false);
    if (ids.contains(QString())) {
        out.error = QStringLiteral("The server's model list holds a model without id");
        return out;
    }
    out.ids = ids;
    return out;
}

QStringList parse_fallback_models(const QByteArray &body)
{
    const std::optional<Json> reply = parse_json(body);
    if (!reply)
        return {};
    if (reply->is_object() && reply->contains("data") && (*reply)["data"].is_array())
        return ids_of((*reply)["data"], true);
    if (reply->is_array())
        return ids_of(*reply, true);
    return {};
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
    if (!result.ok())
        return Models{{}, result.error};
    return chat_completions::parse_models(result.body);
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
        return Completion{{}, result.error};
    return chat_completions::parse_reply(result.body);
}
