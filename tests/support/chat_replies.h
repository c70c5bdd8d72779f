#pragma once
#include "support/loopback_server.h"

#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>

// Replies an OpenAI-compatible chat server gives, for the AI tests' loopback servers.
inline ScriptedReply json_reply(const QByteArray &body, int status = 200,
                                std::chrono::milliseconds delay = std::chrono::milliseconds(0))
{
    ScriptedReply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body;
    r.delay = delay;
    return r;
}

inline ScriptedReply answer(const QString &text, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
{
    const nlohmann::ordered_json body = {
        {"choices",
         nlohmann::ordered_json::array({{{"message", {{"role", "assistant"}, {"content", text.toStdString()}}}}})}};
    return json_reply(QByteArray::fromStdString(body.dump()), 200, delay);
}

// One server-sent event of a streamed chat answer carrying `text` (and the finish reason, when given).
inline QByteArray chat_event(const QString &text, const char *finish_reason = nullptr)
{
    nlohmann::ordered_json choice = {{"index", 0}, {"delta", {{"content", text.toStdString()}}}};
    if (finish_reason)
        choice["finish_reason"] = finish_reason;
    const nlohmann::ordered_json body = {{"object", "chat.completion.chunk"},
                                         {"choices", nlohmann::ordered_json::array({choice})}};
    return "data: " + QByteArray::fromStdString(body.dump()) + "\n\n";
}

// A chat answer streamed as a model server sends it: one event per delta, each `every` after the
// last, a finishing event and [DONE]. `hold` (when given) pauses before the finish, as a model
// that is still thinking; a test stops or times out there.
inline ScriptedReply streamed_answer(const QStringList &deltas, std::chrono::milliseconds every,
                                     std::chrono::milliseconds hold = std::chrono::milliseconds(0))
{
    ScriptedReply r;
    r.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
    r.pieces.append({std::chrono::milliseconds(0), ": connected\n\n"});
    for (const QString &d : deltas)
        r.pieces.append({every, chat_event(d)});
    r.pieces.append({hold, chat_event(QString(), "stop") + "data: [DONE]\n\n"});
    return r;
}
