#pragma once
#include "support/loopback_server.h"

#include <QByteArray>
#include <QUrl>
#include <chrono>

// What a broken or hostile server sends: bodies nested past any reader's limit, bodies with no
// end, an answer that trickles, a redirect to another host.

// `depth` arrays inside one another, each opened as "[" (or `opener`) and all closed.
inline QByteArray nested_json(int depth, const QByteArray &opener = "[", const QByteArray &closer = "]")
{
    return opener.repeated(depth) + closer.repeated(depth);
}

// An XML-RPC response whose value is `depth` arrays inside one another.
inline QByteArray nested_xmlrpc_response(int depth)
{
    const QByteArray open = "<value><array><data>";
    const QByteArray close = "</data></array></value>";
    return "<?xml version=\"1.0\"?><methodResponse><params><param>" + open.repeated(depth) + close.repeated(depth)
        + "</param></params></methodResponse>";
}

// A 200 answer whose body is `piece` repeated until `total` bytes have gone, sent as fast as the
// client reads it, without announcing its length.
inline ScriptedReply endless_reply(qint64 total, const QByteArray &content_type = "application/json")
{
    ScriptedReply r;
    r.headers = {{"Content-Type", content_type}};
    r.body = QByteArray(64 * 1024, ' ');
    r.stream_bytes = total;
    return r;
}

// A 200 answer of `total` bytes of `piece`, one piece every `interval`.
inline ScriptedReply dripping_reply(const QByteArray &piece, qint64 total, std::chrono::milliseconds interval)
{
    ScriptedReply r;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = piece;
    r.stream_bytes = total;
    r.drip = interval;
    return r;
}

inline ScriptedReply redirect_reply(int status, const QUrl &target)
{
    ScriptedReply r;
    r.status = status;
    r.headers = {{"Location", target.toEncoded()}};
    return r;
}
