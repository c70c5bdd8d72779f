#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>

// Our own XML-RPC codec: the small subset the blog needs, widget-free.
//
// Values are QVariants: QString (string, also an untyped <value>), int (int / i4), qint64 (i8),
// bool (boolean), double, QByteArray (base64), QDateTime (dateTime.iso8601), QVariantMap
// (struct), QVariantList (array), and a null QVariant (nil).
//
// The reader refuses anything that is not a well-formed XML-RPC document: it stops at a DTD
// (so no entity is ever declared, let alone expanded) and at any entity reference other than the
// five predefined ones, and at values nested deeper than max_value_depth.
namespace xmlrpc {

// How deeply values may nest (a <value> holding an array or struct of values ...). The blog's
// answers need three levels; a deeper document is refused before the reader goes further.
constexpr int max_value_depth = 64;

// A complete <methodCall> document, UTF-8. Any other QVariant is written as its string form.
QByteArray encode_call(const QString &method, const QVariantList &params);

struct Response
{
    bool is_fault = false;
    QVariant value;         // the single <param>'s value
    int fault_code = 0;
    QString fault_string;
    QString error;          // empty when the document was a valid response (value or fault)

    bool ok() const { return error.isEmpty() && !is_fault; }
};

Response decode_response(const QByteArray &body);

struct Call
{
    QString method;
    QVariantList params;
    QString error;
};

// The other direction, for the loopback servers of the tests.
Call decode_call(const QByteArray &body);
QByteArray encode_response(const QVariant &value);
QByteArray encode_fault(int code, const QString &message);

} // namespace xmlrpc
