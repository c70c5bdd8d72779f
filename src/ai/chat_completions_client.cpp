/*
 * Builds the HTTP requests for a chat-completions server and turns its replies into plain structs
 * in which an empty error means success. The free functions only build or parse JSON, apart from
 * the fallback fetch, while the class adds address, key, time-outs and masking around them. A
 * whole answer goes through chat_request, http::call and parse_reply; a streamed one shares the
 * same request but is read by sse::call. Parsers report what went wrong as text, and the calling
 * method adds the cause where the parser has not set one.
 */
#include "ai/chat_completions_client.h"
#include "core/json_text.h"

#include "core/http_call.h"
#include "core/mask_secrets.h"
#include "ai/sse_reader.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

// Anything that is neither a string nor a list yields an empty string, so a null content reads as
// an empty answer. In a list, parts without a string "text" are skipped and the others are joined
// with no separator: parts with text "a", no text and text "b" give "ab".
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

// An element without a usable id is dropped rather than failing the list: ids "a", "" and "b" give
// a, b.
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

// The JSON type keeps insertion order, so the fields go out in the order they are set here. The
// stream fields are left out entirely, not sent as false, when no stream is wanted.
QByteArray request_body(const QString &model, const MessageList &messages, double temperature, bool stream)
{
    Json body = Json::object();
    body["model"] = model.toStdString();
    Json list = Json::array();
    for (const ChatMessage &m : messages)
        list.push_back(Json{{"role", m.role.toStdString()}, {"content", m.content.toStdString()}});
    body["messages"] = std::move(list);
    body["temperature"] = temperature;
    if (stream) {
        body["stream"] = true;
        // The streamed answer ends with how much of the prompt the server read: a cut prompt can
        // be told under the answer.
        body["stream_options"] = Json{{"include_usage", true}};
    }
    // The default handler throws on invalid UTF-8; this one writes a replacement character, so odd
    // text in a message can't make building the request fail.
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<qint64> prompt_tokens_of(const nlohmann::ordered_json &reply)
{
    if (!reply.is_object())
        return std::nullopt;
    const auto usage = reply.find("usage");
    // The order of the tests matters: operator[] on a const object needs the key to exist, and
    // get() needs a number. A count of zero or less is treated as not reported.
    if (usage == reply.end() || !usage->is_object() || !usage->contains("prompt_tokens")
        || !(*usage)["prompt_tokens"].is_number_integer() || (*usage)["prompt_tokens"].get<qint64>() <= 0)
        return std::nullopt;
    return (*usage)["prompt_tokens"].get<qint64>();
}

// Sets only the error text on failure and leaves the cause at none; chat_completion fills the
// cause in.
ChatCompletionsClient::Completion parse_reply(const QByteArray &body)
{
    ChatCompletionsClient::Completion out;
    const std::optional<Json> reply = parse_json(body, &out.error);
    if (!reply)
        return out;
    // Points into the parsed reply instead of copying it, so `reply` must stay alive for as long
    // as `choices` and `first` are used.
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
    // Servers may send null here; the field then stays empty instead of raising a type error.
    if (first.is_object() && first.contains("finish_reason") && first["finish_reason"].is_string())
        out.finish_reason = QString::fromStdString(first["finish_reason"].get<std::string>());
    out.prompt_tokens = prompt_tokens_of(*reply);
    return out;
}

// Unlike parse_reply, this sets the cause together with the error. An empty list with no error is
// a valid result: the server was read and offers no models.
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
    // Reached by a reply that is neither object nor array, and by an object whose "data" is some
    // other type, such as a string.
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
    // Without a stored key the header is left out altogether, so no empty bearer token is sent.
    if (!api_key.isEmpty())
        request.headers = {{"Authorization", "Bearer " + api_key.toUtf8()}};
    const http::Result result = http::call(request);
    if (result.status == 200 && result.ok())
        return parse_fallback_models(result.body);
    // `error` is written only when no usable reply came in. A complete reply with another status,
    // such as 500, returns the empty list and leaves `error` untouched, so callers can't take an
    // untouched `error` as proof of success.
    if (error && (result.status == 0 || result.too_large || result.redirect_refused))
        *error = result.error;
    return {};
}

QStringList parse_fallback_models(const QByteArray &body)
{
    // Drops the error and cause, so an unreadable body and an empty model list look the same to
    // the caller.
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
    // Strict mode refuses malformed input instead of repairing it. An address typed without a
    // scheme, such as "localhost:1234/v1", is refused as well, because "localhost" is then parsed
    // as the scheme.
    const QUrl url(base_url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        if (error)
            *error = QStringLiteral("The server address is not an http or https URL: %1").arg(base_url);
        return std::nullopt;
    }
    // The constructor is private, so building a client from an address has to pass the tests
    // above. The text is kept as typed; endpoint() deals with trailing slashes.
    return ChatCompletionsClient(base_url, api_key);
}

// Replaces the key in text that came from a call, before that text leaves the client.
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
    // Only the pointer is stored, so the flag must outlive the call; null means the call can't be
    // aborted.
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
    // parse_models has already set the cause, so only the error text needs work here. The ids are
    // passed on as the server sent them.
    ChatCompletionsClient::Models models = chat_completions::parse_models(result.body);
    models.error = masked(models.error);
    return models;
}

// Shared by the whole and the streamed call, so both send the same headers, temperature and size
// limit and differ only in the stream fields of the body.
http::Request ChatCompletionsClient::chat_request(const QString &model, const MessageList &messages, bool stream,
                                                  std::chrono::milliseconds timeout,
                                                  const std::atomic_bool *abort) const
{
    http::Request request;
    request.method = "POST";
    request.url = endpoint(QStringLiteral("/chat/completions"));
    request.headers = {{"Authorization", "Bearer " + api_key_.toUtf8()}, {"Content-Type", "application/json"}};
    request.body = chat_completions::request_body(model, messages, ai::chat_temperature, stream);
    request.timeout = timeout;
    request.cancel = abort;
    request.max_reply_bytes = ai::max_chat_answer_bytes;
    return request;
}

ChatCompletionsClient::Completion ChatCompletionsClient::chat_completion(const QString &model,
                                                                         const MessageList &messages,
                                                                         std::chrono::milliseconds timeout,
                                                                         const std::atomic_bool *abort) const
{
    // Failures come in two layers: a failed HTTP call takes its cause from the result, while a
    // reply that arrived but can't be used is always reply_unreadable.
    const http::Result result = http::call(chat_request(model, messages, false, timeout, abort));
    if (!result.ok())
        return Completion{{}, masked(result.error), ai_messages::cause_of(result), {}};
    Completion reply = chat_completions::parse_reply(result.body);
    if (!reply.ok())
        reply.cause = ai_messages::Cause::reply_unreadable;
    reply.error = masked(reply.error);
    // The answer itself is masked too, since a server can repeat the key in it and not just in an
    // error.
    reply.content = masked(reply.content);
    return reply;
}

ChatCompletionsClient::Completion ChatCompletionsClient::stream_chat_completion(
    const QString &model, const MessageList &messages, const std::function<void(const QString &)> &on_text,
    std::chrono::milliseconds timeout, std::chrono::milliseconds idle_timeout, const std::atomic_bool *abort) const
{
    http::Request request = chat_request(model, messages, true, timeout, abort);
    // Set only here, because a stalled stream is a matter for this call; chat_completion has just
    // the overall time-out.
    request.idle_timeout = idle_timeout;
    // The placeholder is no secret; a real key a server echoes back is.
    const sse::Streamed reply =
        sse::call(request, sse::Format::chat_completions,
                  api_key_ == ai::placeholder_api_key ? QStringList() : QStringList{api_key_}, on_text);
    // The failed call is tested before the stream's own error, so its cause wins when both are
    // present. Both failure paths still return the text received so far, which lets the caller
    // keep a partial answer.
    if (!reply.result.ok())
        return Completion{reply.text, masked(reply.result.error), ai_messages::cause_of(reply.result), {}};
    if (!reply.error.isEmpty())
        return Completion{reply.text, masked(reply.error),
                          reply.server_error ? ai_messages::Cause::server_failed : ai_messages::Cause::reply_unreadable,
                          {}};
    // The text is not passed through masked() here, because sse::call was given the key as a
    // secret along with the callback.
    return Completion{reply.text, {}, ai_messages::Cause::none, reply.finish_reason, reply.prompt_tokens};
}
