/*
 * Sends one XML-RPC call as an HTTP POST and folds the HTTP and XML-RPC outcomes into a single
 * XmlRpcResult. The address is checked once, in for_address; after that the client only carries
 * the endpoint. A transport error ends the call before the body is decoded, so a fault or a
 * malformed answer is reported only when the HTTP call itself gave no error.
 */
#include "blog/xmlrpc_client.h"

#include "blog/xmlrpc.h"
#include "core/http_call.h"

std::optional<XmlRpcClient> XmlRpcClient::for_address(const QString &address, QString *error)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    QString why;
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        why = QStringLiteral("The blog address must begin with http:// or https://");
    else if (!url.isValid() || url.host().isEmpty())
        why = QStringLiteral("The blog address is not a valid web address");
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    return XmlRpcClient(url);
}

XmlRpcResult XmlRpcClient::call(const QString &method, const QVariantList &params,
                                std::chrono::milliseconds timeout, qint64 max_reply_bytes) const
{
    http::Request request;
    request.method = "POST";
    request.url = endpoint_;
    request.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"Accept", "text/xml"}};
    request.body = xmlrpc::encode_call(method, params);
    request.timeout = timeout;
    request.max_reply_bytes = max_reply_bytes;
    const http::Result reply = http::call(request);

    XmlRpcResult result;
    result.http_status = reply.status;
    if (!reply.ok()) {
        result.error = reply.error;
        result.timed_out = reply.timed_out;
        return result;
    }
    const xmlrpc::Response response = xmlrpc::decode_response(reply.body);
    if (!response.error.isEmpty()) {
        result.error = response.error;
        result.malformed = true;
    } else if (response.is_fault) {
        result.is_fault = true;
        result.fault_code = response.fault_code;
        // A blank fault text must not reach `error` as it is: XmlRpcResult::ok() tests only that
        // string, so the fault would read as success. Code 4 with a blank text gives "XML-RPC
        // fault 4".
        result.error = response.fault_string.trimmed().isEmpty()
            ? QStringLiteral("XML-RPC fault %1").arg(response.fault_code)
            : response.fault_string;
    } else {
        result.value = response.value;
    }
    return result;
}
