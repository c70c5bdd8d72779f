#pragma once
#include "core/http_call.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <chrono>
#include <optional>

struct XmlRpcResult
{
    QVariant value;
    QString error;        // readable; a fault's own text as the server gave it
    bool is_fault = false;
    int fault_code = 0;
    bool timed_out = false;
    int http_status = 0;  // 0 when no answer came
    bool malformed = false;  // an answer came, but it was no XML-RPC response

    bool ok() const { return error.isEmpty(); }
};

// One XML-RPC endpoint, called over the program's one HTTP call. A value type: it holds only
// the endpoint, so a call blocks (repainting, without user input) until the answer or the
// time-out. Parameters travel only in the body; error texts never quote the URL or the body.
class XmlRpcClient
{
public:
    explicit XmlRpcClient(const QUrl &endpoint) : endpoint_(endpoint) {}

    // A client for a typed-in address: http or https with a host. Otherwise nothing, and
    // `error` says why (without repeating the address).
    static std::optional<XmlRpcClient> for_address(const QString &address, QString *error = nullptr);

    // An answer longer than max_reply_bytes is refused as it arrives.
    XmlRpcResult call(const QString &method, const QVariantList &params, std::chrono::milliseconds timeout,
                      qint64 max_reply_bytes = http::default_max_reply_bytes) const;

    QUrl endpoint() const { return endpoint_; }

private:
    QUrl endpoint_;
};
