#include "core/http_call.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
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
    if (ms % 1000 == 0)
        return QStringLiteral("timed out after %1 s").arg(ms / 1000);
    return QStringLiteral("timed out after %1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
}

namespace {

QString message_from_json(const QByteArray &body)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject obj = doc.object();
    const QJsonValue error = obj.value(QLatin1String("error"));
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
    if (text.isEmpty() || text.startsWith(QLatin1Char('<')))
        return {};
    QString first = text.section(QLatin1Char('\n'), 0, 0).trimmed();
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
    if (message.isEmpty())
        return QStringLiteral("HTTP %1").arg(status);
    return QStringLiteral("HTTP %1: %2").arg(status).arg(message);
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
    const auto timeout = request.timeout.count() > 0 ? request.timeout : std::chrono::milliseconds(30000);

    QNetworkAccessManager manager;
    QNetworkRequest req(request.url);
    for (const auto &h : request.headers)
        req.setRawHeader(h.first, h.second);
    req.setTransferTimeout(int(timeout.count()));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    std::unique_ptr<QNetworkReply> reply(
        manager.sendCustomRequest(req, request.method, request.body));

    QEventLoop loop;
    bool deadline_passed = false;
    bool cancelled = false;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        deadline_passed = true;
        reply->abort();
    });
    deadline.start(int(timeout.count()));
    QTimer cancel_poll;
    if (request.cancel) {
        QObject::connect(&cancel_poll, &QTimer::timeout, &loop, [&] {
            if (request.cancel->load()) {
                cancelled = true;
                reply->abort();
            }
        });
        cancel_poll.start(20);
        if (request.cancel->load()) {
            cancelled = true;
            reply->abort();
        }
    }
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();
    cancel_poll.stop();

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto &pair : reply->rawHeaderPairs())
        result.headers.append(pair);
    if (reply->isOpen())   // an aborted reply is closed; reading it only warns
        result.body = reply->readAll();

    const auto code = reply->error();
    if (cancelled) {
        result.cancelled = true;
        result.error = QStringLiteral("cancelled");
    } else if (deadline_passed || code == QNetworkReply::TimeoutError
               || (code == QNetworkReply::OperationCanceledError && result.status == 0)) {
        result.timed_out = true;
        result.error = describe_timeout(timeout);
    } else if (result.status != 0 && (result.status < 200 || result.status > 299)) {
        result.error = describe_http_error(
            result.status, reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), result.body);
    } else if (code != QNetworkReply::NoError && result.status == 0) {
        result.error = network_error_text(code);
    }
    return result;
}

} // namespace http
