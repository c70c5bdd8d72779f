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
