/*
 * Builds requests to the Gemini REST API, sends them on the calling thread and turns each reply
 * into a result struct carrying either data or an error text with its cause. The gemini functions
 * shape bodies and read replies without any network access, and the client methods wrap them
 * around the HTTP call. A client can only be had through create(), which checks the key and the
 * address first, so the later calls use both without checking again. Failures of the HTTP call
 * itself go through failure_of(), which picks the more telling text, and then through masked().
 */
#include "ai/gemini_client.h"

#include "core/http_call.h"
#include "core/json_text.h"
#include "core/mask_secrets.h"
#include "ai/sse_reader.h"

#include <QSet>
#include <QUrlQuery>
#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

// Shared by both bodies, which differ only in the role: "hi" gives
// {"contents":[{"parts":[{"text":"hi"}]}]}, with "role":"user" placed ahead of "parts" when
// with_role is set.
QByteArray contents_body(const QString &text, bool with_role)
{
    Json content = Json::object();
    if (with_role)
        content["role"] = "user";
    content["parts"] = Json::array({{{"text", to_std(text)}}});
    const Json body = {{"contents", Json::array({content})}};
    // The replace handler turns ill-formed UTF-8 into U+FFFD, where the default strict handler
    // would throw out of the call.
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

const QString not_json = QStringLiteral("The server's reply is not JSON");
const QString models_prefix = QStringLiteral("models/");

} // namespace

namespace gemini {

// The prefix is removed before encoding and put back after it, because encoding would turn its
// slash into %2F. So " models/a/b " becomes "models/a%2Fb", and a bare "a" becomes "models/a".
QString model_resource(const QString &model)
{
    QString id = model.trimmed();
    if (id.startsWith(models_prefix))
        id.remove(0, models_prefix.size());
    return models_prefix + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QByteArray count_tokens_body(const QString &text)
{
    return contents_body(text, false);
}

QByteArray generate_content_body(const QString &text)
{
    return contents_body(text, true);
}

QString error_text(int status, const QByteArray &reason, const QByteArray &body)
{
    // The API's own error object: {"error": {"code", "message", "status"}}.
    const std::optional<Json> reply = parse_json(body);
    // An error object with neither message nor status says nothing useful, so it falls through to
    // the general description, as does a body that is not JSON or has another shape.
    if (reply && reply->is_object() && reply->contains("error") && (*reply)["error"].is_object()) {
        const Json &error = (*reply)["error"];
        const QString message = text_field(error, "message");
        const QString code = text_field(error, "status");
        if (!message.isEmpty() || !code.isEmpty()) {
            QString text = QStringLiteral("HTTP %1").arg(status);
            if (!code.isEmpty())
                text += QLatin1Char(' ') + code;
            if (!message.isEmpty())
                text += QStringLiteral(": ") + message;
            return text;
        }
    }
    return http::describe_http_error(status, reason, body);
}

// Reads one page without throwing on an unexpected shape: a body that is no object, or a "models"
// that is no array, sets the page's error, which the caller must check before using the rest. A
// missing "models" is a valid empty page and its token is still read.
ModelPage parse_model_page(const QByteArray &body)
{
    ModelPage page;
    const std::optional<Json> reply = parse_json(body, &page.error);
    if (!reply)
        return page;
    if (!reply->is_object()) {
        page.error = not_json;
        return page;
    }
    // An empty listing may leave "models" out altogether.
    if (reply->contains("models")) {
        const Json &models = (*reply)["models"];
        if (!models.is_array()) {
            page.error = QStringLiteral("The model list is not a list");
            return page;
        }
        for (const Json &model : models) {
            GeminiClient::ModelInfo info;
            info.name = text_field(model, "name");
            // An entry without a name could not be called or offered, so it is left out and does
            // not fail the page.
            if (info.name.isEmpty())
                continue;
            // supported_methods stays unset when the listing has no such array, which is different
            // from an empty array: generating_in_order() keeps a model of the first kind and drops
            // one of the second.
            if (model.contains("supportedGenerationMethods") && model["supportedGenerationMethods"].is_array()) {
                QStringList methods;
                for (const Json &m : model["supportedGenerationMethods"])
                    if (m.is_string())
                        methods.append(from_std(m.get_ref<const std::string &>()));
                info.supported_methods = methods;
            }
            page.models.append(info);
        }
    }
    page.next_page_token = text_field(*reply, "nextPageToken");
    return page;
}

namespace {

// The generating models' names without "models/", in the listing's order.
QStringList generating_in_order(const QList<GeminiClient::ModelInfo> &models)
{
    QStringList names;
    for (const GeminiClient::ModelInfo &model : models) {
        if (model.supported_methods && !model.supported_methods->contains(QStringLiteral("generateContent")))
            continue;
        QString name = model.name;
        if (name.startsWith(models_prefix))
            name.remove(0, models_prefix.size());
        names.append(name);
    }
    return names;
}

} // namespace

QStringList generating_model_names(const QList<GeminiClient::ModelInfo> &models)
{
    QStringList names = generating_in_order(models);
    // Model names are ASCII; UTF-16 order is code-point order for them.
    std::sort(names.begin(), names.end());
    return names;
}

QString replacement_model(const QString &stored, const QList<GeminiClient::ModelInfo> &models,
                          const QStringList &preferred)
{
    // The listing's own order is kept here instead of the sorted one, since the last resort below
    // is its first entry.
    const QStringList offered = generating_in_order(models);
    QString id = stored.trimmed();
    if (id.startsWith(models_prefix))
        id.remove(0, models_prefix.size());
    // An empty result means "keep what is stored". With a and b offered, "models/a" gives nothing;
    // "x" gives b when preferred is [c, b], and a when preferred names neither.
    if (offered.isEmpty() || offered.contains(id))
        return QString();
    // A general model the program knows beats whatever preview happens to be listed first.
    for (const QString &name : preferred)
        if (offered.contains(name))
            return name;
    return offered.first();
}

// Only a blank key counts as missing, by the same trimming as in create(). Any other refusal, be
// it an unsendable key or a bad address, is reported as an invalid setup.
ai_messages::Cause setup_cause(const QString &api_key)
{
    return api_key.trimmed().isEmpty() ? ai_messages::Cause::key_missing : ai_messages::Cause::setup_invalid;
}

} // namespace gemini

GeminiClient::GeminiClient(QString api_key, QString api_root)
    : api_key_(std::move(api_key)), api_root_(std::move(api_root))
{
    while (api_root_.endsWith(QLatin1Char('/')))
        api_root_.chop(1);
}

std::optional<GeminiClient> GeminiClient::create(const QString &api_key, const QString &api_root, QString *error)
{
    // Writes the reason only if the caller asked for one, and returns nullopt so that each check
    // can end in a single return.
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // The trimmed key is the one checked and stored, so a line break pasted at either end does no
    // harm while one in the middle is refused. What passes is printable ASCII, 0x20 to 0x7e, which
    // toLatin1() later carries into the header unchanged.
    const QString key = api_key.trimmed();
    if (key.isEmpty())
        return fail(QStringLiteral("No API key is set"));
    // A pasted line break or other control character would split the header.
    for (const QChar c : key)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() > 0x7e)
            return fail(QStringLiteral("The API key holds characters that cannot be sent"));
    // Strict parsing makes a malformed address invalid instead of having QUrl repair it quietly.
    // The host is checked as well, because "http:" alone has a scheme but nowhere to connect.
    const QUrl root(api_root, QUrl::StrictMode);
    const QString scheme = root.scheme().toLower();
    if (!root.isValid() || root.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return fail(QStringLiteral("The API address is not an http or https URL"));
    return GeminiClient(key, api_root);
}

// The model is encoded by model_resource(), so the colon added here is the one that separates it
// from the method, as in "/v1beta/models/a:countTokens".
QUrl GeminiClient::model_url(const QString &model, const QString &method) const
{
    return QUrl(api_root_ + QStringLiteral("/v1beta/") + gemini::model_resource(model) + QLatin1Char(':') + method);
}

QString GeminiClient::masked(const QString &text) const
{
    return mask_secrets(text, {api_key_});
}

namespace {

http::Request json_post(const QUrl &url, const QString &key, QByteArray body, std::chrono::milliseconds timeout,
                        const std::atomic_bool *abort, qint64 max_reply_bytes)
{
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"x-goog-api-key", key.toLatin1()}, {"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.timeout = timeout;
    request.cancel = abort;
    request.max_reply_bytes = max_reply_bytes;
    return request;
}

// The failure of a call: the API's own error object for an HTTP error, else the call's text.
QString failure_of(const http::Result &result)
{
    // A refused redirect or an oversized answer carries a status too, but the call's text says more.
    if (!result.too_large && !result.redirect_refused && result.status != 0
        && (result.status < 200 || result.status > 299))
        return gemini::error_text(result.status, QByteArray(), result.body);
    // Reached by a call that got no HTTP status, by one with a 2xx status that failed all the
    // same, and by the two cases excluded above.
    return result.error;
}

} // namespace

GeminiClient::TokenCount GeminiClient::count_tokens(const QString &model, const QString &text,
                                                    std::chrono::milliseconds timeout,
                                                    const std::atomic_bool *abort) const
{
    const http::Result result = http::call(
        json_post(model_url(model, QStringLiteral("countTokens")), api_key_, gemini::count_tokens_body(text),
                  timeout, abort, ai::max_token_count_bytes));
    if (!result.ok())
        return TokenCount{0, masked(failure_of(result)), ai_messages::cause_of(result)};
    QString error;
    const std::optional<Json> reply = parse_json(result.body, &error);
    // Text that does not parse reports the parser's error, while valid JSON of another kind, such
    // as a bare array, has no such error and gets the fixed text.
    if (!reply || !reply->is_object())
        return TokenCount{0, reply ? not_json : error, ai_messages::Cause::reply_unreadable};
    const auto total = reply->find("totalTokens");
    // The API leaves zero counts out of its JSON.
    return TokenCount{total != reply->end() && total->is_number_integer() ? total->get<qint64>() : 0, QString(),
                      ai_messages::Cause::none};
}

GeminiClient::Generation GeminiClient::generate_content(const QString &model, const QString &text,
                                                        std::chrono::milliseconds timeout,
                                                        const std::atomic_bool *abort) const
{
    const http::Result result = http::call(
        json_post(model_url(model, QStringLiteral("generateContent")), api_key_,
                  gemini::generate_content_body(text), timeout, abort, ai::max_chat_answer_bytes));
    if (!result.ok())
        return Generation{Json(), masked(failure_of(result)), ai_messages::cause_of(result)};
    QString error;
    std::optional<Json> reply = parse_json(result.body, &error);
    if (!reply || !reply->is_object())
        return Generation{Json(), reply ? not_json : error, ai_messages::Cause::reply_unreadable};
    // The block reason is looked at only when there are no candidates, so a reply that carries
    // both an answer and prompt feedback still counts as a success.
    const bool has_candidates =
        reply->contains("candidates") && (*reply)["candidates"].is_array() && !(*reply)["candidates"].empty();
    if (!has_candidates && reply->contains("promptFeedback")) {
        const QString reason = text_field((*reply)["promptFeedback"], "blockReason");
        if (!reason.isEmpty())
            return Generation{Json(), masked(QStringLiteral("The prompt was blocked (%1)").arg(reason)),
                              ai_messages::Cause::prompt_blocked};
    }
    // A reply with neither candidates nor a block reason is passed on as a success too, so the
    // caller must not assume that candidates exist.
    return Generation{std::move(*reply), QString(), ai_messages::Cause::none};
}

GeminiClient::Streamed GeminiClient::stream_generate_content(const QString &model, const QString &text,
                                                             const std::function<void(const QString &)> &on_text,
                                                             std::chrono::milliseconds timeout,
                                                             std::chrono::milliseconds idle_timeout,
                                                             const std::atomic_bool *abort) const
{
    QUrl url = model_url(model, QStringLiteral("streamGenerateContent"));
    // Asks for the answer as server-sent events, the format that the reader called below is told
    // to expect.
    url.setQuery(QStringLiteral("alt=sse"));
    http::Request request = json_post(url, api_key_, gemini::generate_content_body(text), timeout, abort,
                                      ai::max_chat_answer_bytes);
    request.idle_timeout = idle_timeout;
    // The key is handed to the reader because pieces reach on_text before this method could mask
    // them.
    const sse::Streamed reply = sse::call(request, sse::Format::gemini, {api_key_}, on_text);
    Streamed out;
    out.text = reply.text;
    out.finish_reason = reply.finish_reason;
    // The checks go from the outside in: a failed call, then an error found in the stream, then a
    // blocked prompt. A block reason counts only if no text came. Text received before a failure
    // stays in the result, so a caller can have both text and an error.
    if (!reply.result.ok()) {
        out.error = masked(failure_of(reply.result));
        out.cause = ai_messages::cause_of(reply.result);
    } else if (!reply.error.isEmpty()) {
        out.error = masked(reply.error);
        out.cause = reply.server_error ? ai_messages::Cause::server_failed : ai_messages::Cause::reply_unreadable;
    } else if (out.text.isEmpty() && !reply.block_reason.isEmpty()) {
        out.error = masked(QStringLiteral("The prompt was blocked (%1)").arg(reply.block_reason));
        out.cause = ai_messages::Cause::prompt_blocked;
    }
    return out;
}

GeminiClient::Models GeminiClient::list_models(std::chrono::milliseconds deadline, const std::atomic_bool *abort) const
{
    using clock = std::chrono::steady_clock;
    // The end is fixed once on a clock that ignores changes to the system time, and each page gets
    // only what is left: with a 30 s deadline and 12 s used, the next request may take 18 s.
    const clock::time_point end = clock::now() + deadline;
    // Whatever page the time runs out on, the writer is told how long the whole listing had.
    const auto out_of_time = [&] {
        return Models{{}, http::describe_timeout(deadline), ai_messages::Cause::timed_out};
    };
    Models out;
    QSet<QString> seen_tokens;
    QString token;
    for (int page = 0; page < ai::gemini_max_model_pages; ++page) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
        if (left.count() <= 0)
            return out_of_time();
        QUrl url(api_root_ + QStringLiteral("/v1beta/models"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("pageSize"), QStringLiteral("1000"));
        // QUrlQuery leaves a plus sign as it is, and servers commonly read that as a space, so the
        // token is encoded beforehand: "a+b=" is sent as "a%2Bb%3D".
        if (!token.isEmpty())
            query.addQueryItem(QStringLiteral("pageToken"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
        url.setQuery(query);
        http::Request request;
        request.url = url;
        request.headers = {{"x-goog-api-key", api_key_.toLatin1()}};
        request.timeout = left;
        request.cancel = abort;
        request.max_reply_bytes = ai::max_model_list_bytes;
        const http::Result result = http::call(request);
        // Tested ahead of the general failure, whose text would come from this one request and its
        // shortened timeout.
        if (result.timed_out)
            return out_of_time();
        if (!result.ok())
            return Models{{}, masked(failure_of(result)), ai_messages::cause_of(result)};
        const gemini::ModelPage parsed = gemini::parse_model_page(result.body);
        if (!parsed.error.isEmpty())
            return Models{{}, parsed.error, ai_messages::Cause::reply_unreadable};
        out.models += parsed.models;
        if (parsed.next_page_token.isEmpty())
            return out;
        // A token seen before means the listing has begun to circle, and following it would only
        // fetch the same pages until the cap.
        if (seen_tokens.contains(parsed.next_page_token))
            break;
        seen_tokens.insert(parsed.next_page_token);
        token = parsed.next_page_token;
    }
    // Reached on a repeated token or at the page cap. The models gathered so far are dropped, so a
    // caller never takes a partial listing for a whole one.
    return Models{{}, QStringLiteral("The model list does not end"), ai_messages::Cause::reply_unreadable};
}
