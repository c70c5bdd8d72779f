#include "blog/account_check.h"

namespace {

// WordPress's own fault codes for the login step of every XML-RPC method.
constexpr int fault_bad_login = 403;
constexpr int fault_xmlrpc_disabled = 405;

} // namespace

QString account_problem(const XmlRpcResult &result)
{
    if (result.ok()) {
        // A WordPress lists the user's blogs; any other answer is some other XML-RPC service.
        if (result.value.typeId() == QMetaType::QVariantList)
            return {};
        return blog::no_xmlrpc_text;
    }
    if (result.is_fault) {
        if (result.fault_code == fault_bad_login)
            return blog::wrong_password_text;
        if (result.fault_code == fault_xmlrpc_disabled)
            return blog::no_xmlrpc_text + QLatin1Char('\n') + blog::application_password_hint;
        // Unknown method, unparsable call and the like: an XML-RPC server, but not WordPress's.
        return blog::no_xmlrpc_text;
    }
    if (result.http_status == 403 || result.http_status == 405)
        return blog::no_xmlrpc_text + QLatin1Char('\n') + blog::application_password_hint;
    // An answer that is no XML-RPC (a page, a 404, a redirect elsewhere, an endless body).
    if (result.malformed || (result.http_status > 0 && result.http_status < 500))
        return blog::no_xmlrpc_text;
    if (result.http_status >= 500)
        return blog::server_error_text;
    return blog::unreachable_text;
}
