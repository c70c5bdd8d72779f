#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>

// The one way the program talks HTTP. Every call makes its own network manager on the
// calling thread, so the same code serves the UI thread and a worker thread; it waits in a
// local event loop that repaints but ignores user input, and it always ends within the
// time-out. Error texts never quote the URL (Qt's own texts do), so a secret can only travel
// in a header or the body.
//
// What a server sends is bounded: the answer body by Request::max_reply_bytes, counted as it
// arrives, and a redirect is followed only to the same origin (scheme, host and port), so a
// header or body carrying a key or a password never reaches another host.
namespace http {

using Headers = QList<QPair<QByteArray, QByteArray>>;

constexpr qint64 megabyte = 1024 * 1024;
// Enough for any listing or short answer; calls that fetch more say so.
constexpr qint64 default_max_reply_bytes = 8 * megabyte;
// Same-origin redirects a call follows before it gives up.
constexpr int max_redirects = 5;

struct Request
{
    QByteArray method = "GET";
    QUrl url;
    Headers headers;
    QByteArray body;
    // Whole-call deadline, also used as the transfer (inactivity) time-out.
    std::chrono::milliseconds timeout{30000};
    // Polled while waiting; when it turns true the call is aborted and `cancelled` is set.
    const std::atomic_bool *cancel = nullptr;
    // The call is aborted as soon as more than this has arrived (or is announced).
    qint64 max_reply_bytes = default_max_reply_bytes;
    // When set, the body of a 2xx answer is handed over piece by piece as it arrives, on the
    // calling thread, and Result::body stays empty; an error answer's body is still collected
    // for its message.
    std::function<void(const QByteArray &piece)> on_chunk;
    // When above zero: once the answer has begun, the call ends if no data comes for this long
    // ("no data for N s"), while `timeout` still bounds the whole call. A streamed answer may
    // run long, but a server that stalls in the middle of one should not hold it to the end.
    std::chrono::milliseconds idle_timeout{0};
};

struct Result
{
    int status = 0;      // the HTTP status, 0 when no answer came
    Headers headers;     // as received
    QByteArray body;
    QString error;       // empty for a 2xx answer, otherwise a readable text
    bool timed_out = false;          // the whole-call deadline or the idle time-out passed
    bool cancelled = false;
    bool too_large = false;          // more than max_reply_bytes came or was announced
    bool redirect_refused = false;   // a redirect to another origin was not followed
    bool certificate_untrusted = false;  // TLS refused the server's certificate; `error` says why

    bool ok() const { return error.isEmpty(); }
    QByteArray header(const QByteArray &name) const; // case-insensitive, first match
};

Result call(const Request &request);

// "HTTP 500: <the server's own message>": the message taken from a JSON body's
// error.message / error / message, else a short plain-text body, else the reason phrase.
QString describe_http_error(int status, const QByteArray &reason, const QByteArray &body);

// "timed out after 5 s" (or "after 250 ms" below one second).
QString describe_timeout(std::chrono::milliseconds timeout);

// "no data from the server for 60 s".
QString describe_idle_timeout(std::chrono::milliseconds idle);

// "the server's answer is larger than 8 MB".
QString describe_too_large(qint64 max_reply_bytes);

// Why a redirect from `from` to `to` is not followed; empty when both share scheme, host and
// port. The text names the target's origin only, never its path or query. A refusal that starts
// with insecure_redirect_prefix left https for plain text.
inline const QString insecure_redirect_prefix = QStringLiteral("insecure redirect refused");
QString redirect_refusal(const QUrl &from, const QUrl &to);

} // namespace http
