/*
 * Builds the JSON bodies and event streams of Gemini answers as ScriptedReply values for a
 * loopback server. Whole answers go through json_reply; the streamed one fills `pieces`, which the
 * server writes one by one with pauses. gemini_path gives the path under which to register them.
 */
#pragma once
#include "support/chat_replies.h"

#include <QStringList>

// Replies the Generative Language API gives, for the Gemini tests' loopback servers.
inline ScriptedReply gemini_answer(const QStringList &part_texts, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
{
    // Starting from array() keeps an empty list as [] instead of null.
    nlohmann::ordered_json parts = nlohmann::ordered_json::array();
    for (const QString &t : part_texts)
        parts.push_back({{"text", t.toStdString()}});
    const nlohmann::ordered_json body = {
        {"candidates", nlohmann::ordered_json::array({{{"content", {{"role", "model"}, {"parts", parts}}},
                                                       {"finishReason", "STOP"}}})}};
    return json_reply(QByteArray::fromStdString(body.dump()), 200, delay);
}

// streamGenerateContent?alt=sse: one event per piece of text, each `every` after the last, the
// last one with finishReason STOP.
inline ScriptedReply gemini_streamed(const QStringList &pieces, std::chrono::milliseconds every)
{
    ScriptedReply r;
    r.headers = {{"Content-Type", "text/event-stream"}};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        nlohmann::ordered_json candidate = {
            {"content", {{"role", "model"}, {"parts", nlohmann::ordered_json::array({{{"text", pieces[i].toStdString()}}})}}}};
        // With an empty list the loop adds no piece, so no event and no finishReason is sent and
        // the server gives an empty body.
        if (i + 1 == pieces.size())
            candidate["finishReason"] = "STOP";
        const nlohmann::ordered_json body = {{"candidates", nlohmann::ordered_json::array({candidate})}};
        // The blank line ends the event; here it is CRLF, where chat_event uses LF, so a reader
        // has to cope with both.
        r.pieces.append({every, "data: " + QByteArray::fromStdString(body.dump()) + "\r\n\r\n"});
    }
    return r;
}

inline ScriptedReply gemini_error(int status, const char *code, const QString &message)
{
    // The number goes into "code" and the HTTP status, while the `code` argument goes into
    // "status": 429 with "RESOURCE_EXHAUSTED" gives {"code":429, ...,
    // "status":"RESOURCE_EXHAUSTED"}.
    const nlohmann::ordered_json body = {
        {"error", {{"code", status}, {"message", message.toStdString()}, {"status", code}}}};
    return json_reply(QByteArray::fromStdString(body.dump()), status);
}

inline ScriptedReply token_count(int total = 4)
{
    return json_reply(QByteArray::fromStdString(nlohmann::ordered_json{{"totalTokens", total}}.dump()));
}

// One page of GET /v1beta/models: each name gets "models/" and, unless the methods are "-",
// its supportedGenerationMethods (comma-separated, possibly empty).
inline ScriptedReply models_page(const QList<QPair<QString, QString>> &models, const QString &next_token = QString())
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &[name, methods] : models) {
        nlohmann::ordered_json m = {{"name", ("models/" + name).toStdString()}};
        if (methods != QLatin1String("-")) {
            // SkipEmptyParts makes an empty string give [] and not [""].
            m["supportedGenerationMethods"] = nlohmann::ordered_json::array();
            for (const QString &method : methods.split(QLatin1Char(','), Qt::SkipEmptyParts))
                m["supportedGenerationMethods"].push_back(method.toStdString());
        }
        list.push_back(m);
    }
    nlohmann::ordered_json body = {{"models", list}};
    // Without the token the page reads as the last one.
    if (!next_token.isEmpty())
        body["nextPageToken"] = next_token.toStdString();
    return json_reply(QByteArray::fromStdString(body.dump()));
}

// Model "m" with method "countTokens" gives "/v1beta/models/m:countTokens". The server matches
// routes without the query, so this also serves requests with "?alt=sse".
inline QByteArray gemini_path(const QString &model, const char *method)
{
    return ("/v1beta/models/" + model + ":" + QString::fromLatin1(method)).toUtf8();
}
