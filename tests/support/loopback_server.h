#pragma once
#include "core/http_call.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// One piece of a reply sent in timed pieces: written `after` the previous one (or the head).
struct TimedPiece
{
    std::chrono::milliseconds after{0};
    QByteArray bytes;
};

struct ScriptedReply
{
    int status = 200;
    http::Headers headers;                 // Content-Type etc.; Content-Length is added by the server
    QByteArray body;
    std::chrono::milliseconds delay{0};    // wait before answering (timed on the server thread)
    bool close_without_answer = false;     // accept, read the request, then close the socket
    bool never_answer = false;             // keep the connection open and never reply
    // A streamed body instead of a counted one: `body` is sent again and again, in chunked
    // transfer encoding, until stream_bytes have gone (as fast as the client reads, or one
    // `body` every `drip`). Lets a test send an answer far larger than it could hold.
    qint64 stream_bytes = 0;
    std::chrono::milliseconds drip{0};
    // A body sent in pieces, each one a chunk of its own written after its pause (timed on the
    // server thread), the way a model server sends an answer while it generates it. The reply
    // ends after the last piece.
    QList<TimedPiece> pieces;
};

struct RecordedRequest
{
    QByteArray method;
    QByteArray path;    // path + query exactly as sent (e.g. "/v1/models?x=1")
    http::Headers headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const; // case-insensitive, first match
};

// A certificate and its key for a loopback server that speaks TLS.
struct TlsIdentity
{
    QSslCertificate certificate;
    QSslKey key;
};
// A fresh self-signed certificate for 127.0.0.1 (and localhost), made with the openssl command in
// `dir`; nothing when that command is missing or fails.
std::optional<TlsIdentity> make_self_signed_identity(const QString &dir);

// A real HTTP/1.1 server on 127.0.0.1:<free port> (or another loopback address, such as
// 127.0.0.2 standing in for a second host). It runs on its own thread because the
// code under test blocks the test's thread in bounded waits; a server living there would
// never get to answer.
class LoopbackServer
{
public:
    explicit LoopbackServer(const QHostAddress &address = QHostAddress::LocalHost);
    // The same over TLS with `identity`: url() then gives https addresses.
    LoopbackServer(const QHostAddress &address, const TlsIdentity &identity);
    ~LoopbackServer();   // stops the thread, closes every socket
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    quint16 port() const;
    QUrl url(const QString &path = QStringLiteral("/")) const;   // http(s)://<address>:<port><path>

    // Scripted reply for a method + path (path without the query); later calls replace
    // earlier ones. reply_sequence answers in order and repeats the last one.
    void reply(const QByteArray &method, const QByteArray &path, ScriptedReply reply);
    void reply_sequence(const QByteArray &method, const QByteArray &path, QList<ScriptedReply> replies);
    // Consulted when no scripted route matches; called on the server thread.
    void set_handler(std::function<ScriptedReply(const RecordedRequest &)> handler);

    QList<RecordedRequest> requests() const;   // a copy, in arrival order
    void clear_requests();

    // The body bytes of streamed replies (stream_bytes) written so far. The stream is written only
    // as fast as the client takes it in, so this tells how far a client read ahead.
    qint64 streamed_bytes() const;

    // Connections the client closed (or reset) while a request on them was still unanswered
    // (waiting, delayed or streaming), with the moment the server noticed each. An idle
    // kept-alive connection the client lets go is not counted.
    int client_hangups() const;
    std::chrono::steady_clock::time_point last_client_hangup() const;

    struct State;

private:
    class Thread;
    std::shared_ptr<State> state_;
    std::unique_ptr<Thread> thread_;
    quint16 port_ = 0;
    QHostAddress address_;
    bool tls_ = false;
};

// Unscripted routes without handler answer 404 with an empty body.

// A loopback port on which nothing listens, for "connection refused".
int unused_loopback_port();
