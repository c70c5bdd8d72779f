/*
 * Runs one HTTP request to its end on the calling thread and reports the outcome as a Result with
 * a readable error. Inside call, the reply's signals and a few timers share local flags: whatever
 * wants to stop the transfer sets its flag and aborts the reply, which ends the event loop. Only
 * afterwards are the flags, the status and Qt's error code turned into one error text, in a fixed
 * order. The other functions word those texts and decide whether a redirect may be followed.
 */
#include "core/http_call.h"

#include "core/json_text.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace http {

QByteArray Result::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QString describe_timeout(std::chrono::milliseconds timeout)
{
    const qint64 ms = timeout.count();
    if (ms < 1000)
        return QStringLiteral("timed out after %1 ms").arg(ms);
    // 2000 ms gives "2 s", while 1500 ms falls through to the last line and gives "1.5 s".
    if (ms % 1000 == 0)
        return QStringLiteral("timed out after %1 s").arg(ms / 1000);
    return QStringLiteral("timed out after %1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
}

QString describe_idle_timeout(std::chrono::milliseconds idle)
{
    // Relies on the exact opening words of describe_timeout, so the two must change together:
    // 60000 ms gives "timed out after 60 s", then "no data from the server for 60 s".
    return describe_timeout(idle).replace(QStringLiteral("timed out after"), QStringLiteral("no data from the server for"));
}

namespace {

constexpr qint64 read_buffer_bytes = 1024 * 1024;

QString message_from_json(const QByteArray &body)
{
    // Qt's reader recurses once per level; a reply nested deeper than ours ever are is no message.
    if (!json_depth_within(std::string_view(body.constData(), size_t(body.size())), max_reply_depth))
        return {};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject obj = doc.object();
    const QJsonValue error = obj.value(QLatin1String("error"));
    // An error object without a usable message does not end the search:
    // {"error":{"code":5},"message":"Busy"} still yields "Busy". toString gives an empty string
    // for a value that is not a string, so odd types fall through as well.
    if (error.isObject()) {
        const QString m = error.toObject().value(QLatin1String("message")).toString();
        if (!m.isEmpty())
            return m;
    }
    if (error.isString() && !error.toString().isEmpty())
        return error.toString();
    return obj.value(QLatin1String("message")).toString();
}

QString short_plain_text(const QByteArray &body)
{
    const QString text = QString::fromUtf8(body).trimmed();
    // A body that begins with < is taken for markup, which would make a poor message; the caller
    // then falls back to the reason phrase.
    if (text.isEmpty() || text.startsWith(QLatin1Char('<')))
        return {};
    QString first = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    // A first line of 250 characters is cut to 200 plus the ellipsis.
    if (first.size() > 200)
        first = first.left(200) + QStringLiteral("…");
    return first;
}

QString network_error_text(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The server closed the connection without answering");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Host not found");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("The secure connection could not be established (certificate or TLS error)");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("The network is not available");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("The proxy could not be used");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("Unsupported address scheme");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("The server redirected the request too often or to an insecure address");
    default:
        return QStringLiteral("Network error (%1)").arg(int(code));
    }
}

} // namespace

QString describe_http_error(int status, const QByteArray &reason, const QByteArray &body)
{
    QString message = message_from_json(body);
    if (message.isEmpty())
        message = short_plain_text(body);
    if (message.isEmpty())
        message = QString::fromUtf8(reason).trimmed();
    // HTTP/2 has no reason phrase, so an empty body there leaves just the number.
    if (message.isEmpty())
        return QStringLiteral("HTTP %1").arg(status);
    return QStringLiteral("HTTP %1: %2").arg(status).arg(message);
}

QString describe_too_large(qint64 max_reply_bytes)
{
    // The division rounds down: a limit of 1572864 bytes (1.5 MB) is worded as "larger than 1 MB",
    // which still holds.
    if (max_reply_bytes >= megabyte)
        return QStringLiteral("the server's answer is larger than %1 MB").arg(max_reply_bytes / megabyte);
    if (max_reply_bytes >= 1024)
        return QStringLiteral("the server's answer is larger than %1 KB").arg(max_reply_bytes / 1024);
    return QStringLiteral("the server's answer is larger than %1 bytes").arg(max_reply_bytes);
}

namespace {

QString lower_scheme(const QUrl &url)
{
    return url.scheme().toLower();
}

int port_of(const QUrl &url)
{
    return url.port(lower_scheme(url) == QLatin1String("https") ? 443 : 80);
}

} // namespace

QString redirect_refusal(const QUrl &from, const QUrl &to)
{
    // The origin alone: a path or query may carry a token.
    QUrl origin;
    origin.setScheme(lower_scheme(to));
    origin.setHost(to.host());
    origin.setPort(port_of(to));
    // Comes before the same-origin test so that leaving https always gets the prefix callers can
    // look for. The opposite step, from http to https on the same host, is refused too, by the
    // last return, because the scheme and the default port differ.
    if (lower_scheme(from) == QLatin1String("https") && lower_scheme(to) != QLatin1String("https"))
        return QStringLiteral("%1: the server redirected from https to %2")
            .arg(insecure_redirect_prefix,
                 lower_scheme(to).isEmpty() ? QStringLiteral("another scheme") : origin.toString());
    if (lower_scheme(from) == lower_scheme(to) && from.host().compare(to.host(), Qt::CaseInsensitive) == 0
        && port_of(from) == port_of(to))
        return {};
    return QStringLiteral("the server redirected to another address: %1").arg(origin.toString());
}

Result call(const Request &request)
{
    Result result;
    if (!QCoreApplication::instance()) {
        result.error = QStringLiteral("No application event loop");
        return result;
    }
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        result.error = QStringLiteral("Invalid server address");
        return result;
    }
    // Zero or a negative number does not mean "no limit": the time-out becomes 30 s, and the size
    // limit below becomes the default of 8 MB.
    const auto timeout = request.timeout.count() > 0 ? request.timeout : std::chrono::milliseconds(30000);
    const qint64 max_bytes = request.max_reply_bytes > 0 ? request.max_reply_bytes : default_max_reply_bytes;

    QNetworkAccessManager manager;
    QNetworkRequest req(request.url);
    for (const auto &h : request.headers)
        req.setRawHeader(h.first, h.second);
    // This one starts again whenever data moves, so a slow but steady answer does not trip it; the
    // deadline timer further down bounds the whole call.
    req.setTransferTimeout(int(timeout.count()));
    // Every redirect passes redirect_refusal before it is followed.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    req.setMaximumRedirectsAllowed(max_redirects);

    // Declared after the manager, and so destroyed before it. The manager is the reply's parent
    // and would otherwise delete it first, leaving this pointer to delete it again.
    std::unique_ptr<QNetworkReply> reply(
        manager.sendCustomRequest(req, request.method, request.body));
    // Qt reads a socket on its own thread for as long as data keeps coming; a server that sends
    // without end would keep that thread from ever seeing the abort. A bounded buffer makes it
    // wait for us between pieces.
    reply->setReadBufferSize(read_buffer_bytes);
    // Qt (6.4) starts a request made with a body, even an empty one, from a queued call and does
    // not pass a size set before that start on to its network thread, which then reads an endless
    // answer as fast as it comes, gigabytes before our first piece. Set once more after the start.
    QMetaObject::invokeMethod(
        reply.get(), [r = reply.get()] { r->setReadBufferSize(read_buffer_bytes); }, Qt::QueuedConnection);

    // The context object of every connection below. It is destroyed before the reply, which cuts
    // the connections whose lambdas refer to this function's locals.
    QEventLoop loop;
    bool deadline_passed = false;
    bool went_idle = false;
    QTimer idle;
    idle.setSingleShot(true);
    const bool watch_idle = request.idle_timeout.count() > 0;
    bool cancelled = false;
    bool too_large = false;
    QString redirect_refused;
    QByteArray body;
    qint64 received = 0;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Read as it arrives, so an endless answer is cut off at the limit instead of growing in
    // Qt's buffer until the call ends.
    const auto over_limit = [&] {
        // Set before the abort, because abort emits finished at once and code that runs from there
        // must already see the flag.
        too_large = true;
        body = QByteArray();
        reply->abort();
    };
    const auto take_arrived = [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The status decides where the bytes go: an error answer is collected even when on_chunk
        // is set, since describe_http_error needs its body.
        const bool hand_over = request.on_chunk && status >= 200 && status <= 299;
        while (!too_large && reply->isOpen() && reply->bytesAvailable() > 0) {
            // Asks for at most one byte past the limit. With a limit of 10 and 8 received it reads
            // up to 3: a total of 11 proves the answer too long, while exactly 10 is accepted.
            const QByteArray piece = reply->read(std::min(reply->bytesAvailable(), max_bytes + 1 - received));
            if (piece.isEmpty())
                break;
            received += piece.size();
            if (received > max_bytes) {
                over_limit();
                break;
            }
            // Pieces handed over cannot be taken back. If a later one crosses the limit, the
            // caller has already had the earlier ones and learns of the failure only from the
            // Result.
            if (hand_over)
                request.on_chunk(piece);
            else
                body += piece;
        }
        // The idle timer is first started here, so the wait for the answer to begin is left to the
        // deadline. Each arrival starts it afresh, and a finished reply does not.
        if (watch_idle && !too_large && !reply->isFinished())
            idle.start();
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take_arrived);
    // Catches an announced length over the limit before that much has been read. An unknown total
    // is -1 and so never trips the test. `received` here is the signal's argument and hides the
    // counter above.
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (!too_large && (received > max_bytes || total > max_bytes))
            over_limit();
    });
    // Under the user-verified policy Qt holds the redirect until redirectAllowed is emitted. Each
    // hop is compared with the request's own address, so a chain cannot drift away from it step by
    // step.
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl &target) {
        const QString why = redirect_refusal(request.url, request.url.resolved(target));
        if (why.isEmpty()) {
            emit reply->redirectAllowed();
            return;
        }
        redirect_refused = why;
        reply->abort();
    });
    // Qt's own reasons (self-signed, expired, another host's name), for the writer's detail line.
    QStringList tls_problems;
    // The errors are only noted, not ignored, so Qt still fails the handshake. Several
    // certificates of a chain can report the same problem, hence the check for repeats.
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, &loop, [&](const QList<QSslError> &errors) {
        for (const QSslError &e : errors)
            if (!tls_problems.contains(e.errorString()))
                tls_problems.append(e.errorString());
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        deadline_passed = true;
        reply->abort();
    });
    deadline.start(int(timeout.count()));
    if (watch_idle) {
        idle.setInterval(int(request.idle_timeout.count()));
        QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
            went_idle = true;
            reply->abort();
        });
    }
    QTimer cancel_poll;
    if (request.cancel) {
        // Setting an atomic flag does not wake an event loop, so the flag is looked at every 20
        // ms.
        QObject::connect(&cancel_poll, &QTimer::timeout, &loop, [&] {
            if (request.cancel->load()) {
                cancelled = true;
                reply->abort();
            }
        });
        cancel_poll.start(20);
        // A flag that is already set need not wait for the first tick.
        if (request.cancel->load()) {
            cancelled = true;
            reply->abort();
        }
    }
    // An abort before this point has already emitted finished, and a quit sent to a loop that is
    // not running is lost. Without this test exec would wait for a signal that does not come
    // again.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();
    cancel_poll.stop();
    idle.stop();

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto &pair : reply->rawHeaderPairs())
        result.headers.append(pair);
    // Fetches what arrived after the last readyRead. It can still cross the limit, so it has to
    // run before too_large is tested.
    take_arrived();   // an aborted reply is closed and gives nothing more
    if (!too_large)
        result.body = std::move(body);

    // An abort of our own shows up in this code merely as a cancelled operation, so the flags are
    // asked first and tell the reasons apart. If several are set, the first branch wins: a
    // cancelled call is reported as cancelled even if the deadline passed as well.
    const auto code = reply->error();
    if (cancelled) {
        result.cancelled = true;
        result.error = QStringLiteral("cancelled");
    } else if (too_large) {
        result.too_large = true;
        result.error = describe_too_large(max_bytes);
    } else if (!redirect_refused.isEmpty()) {
        result.redirect_refused = true;
        result.error = redirect_refused;
    } else if (code == QNetworkReply::SslHandshakeFailedError && !tls_problems.isEmpty()) {
        result.certificate_untrusted = true;
        result.error = QStringLiteral("the server's certificate is not trusted: %1").arg(tls_problems.join(QStringLiteral("; ")));
    } else if (went_idle && !deadline_passed) {
        result.timed_out = true;
        result.error = describe_idle_timeout(request.idle_timeout);
    } else if (deadline_passed || code == QNetworkReply::TimeoutError
               || (code == QNetworkReply::OperationCanceledError && result.status == 0)) {
        // Also reached without our deadline timer: a cancelled reply that has no status, and that
        // no flag above explains, is put down to the transfer time-out.
        result.timed_out = true;
        result.error = describe_timeout(timeout);
    } else if (result.status != 0 && (result.status < 200 || result.status > 299)) {
        // A 404 with the body {"message":"No such post"} becomes "HTTP 404: No such post".
        result.error = describe_http_error(
            result.status, reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), result.body);
    } else if (code != QNetworkReply::NoError && result.status == 0) {
        result.error = network_error_text(code);
    }
    return result;
}

} // namespace http
