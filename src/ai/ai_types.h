#pragma once
#include <QList>
#include <QMap>
#include <QString>

// One entry of a conversation: the shape of history records and of the chat messages sent.
struct ChatMessage
{
    QString role;     // "user" or "assistant"
    QString content;
    bool operator==(const ChatMessage &) const = default;
};
using MessageList = QList<ChatMessage>;

// Provider key -> its conversation, oldest first.
using AiHistory = QMap<QString, MessageList>;
