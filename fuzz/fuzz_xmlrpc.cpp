// XML-RPC answers as a blog server (or anything listening at its address) sends them, and calls
// as the test servers read them. Hostile documents must neither crash the reader nor make it
// expand entities; whatever it accepts must survive being written out and read again.
#include "fuzz_support.h"
#include "blog/xmlrpc.h"

#include <QVariant>

namespace {

// How deeply arrays and structs nest in a value the reader accepted (bounded by its own limit,
// so this may recurse).
int depth_of(const QVariant &value)
{
    int deepest = 0;
    if (value.typeId() == QMetaType::QVariantList)
        for (const QVariant &item : value.toList())
            deepest = std::max(deepest, depth_of(item));
    else if (value.typeId() == QMetaType::QVariantMap)
        for (const QVariant &item : value.toMap())
            deepest = std::max(deepest, depth_of(item));
    return deepest + 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silence_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const xmlrpc::Response response = xmlrpc::decode_response(body);
    if (!response.error.isEmpty())
        FUZZ_REQUIRE(!response.ok());
    else
        FUZZ_REQUIRE(depth_of(response.value) <= xmlrpc::max_value_depth);
    if (response.is_fault && response.error.isEmpty()) {
        const xmlrpc::Response again = xmlrpc::decode_response(xmlrpc::encode_fault(response.fault_code, response.fault_string));
        FUZZ_REQUIRE(again.is_fault && again.error.isEmpty());
        FUZZ_REQUIRE(again.fault_code == response.fault_code);
    }
    const xmlrpc::Call call = xmlrpc::decode_call(body);
    if (call.error.isEmpty()) {
        const xmlrpc::Call again = xmlrpc::decode_call(xmlrpc::encode_call(call.method, call.params));
        FUZZ_REQUIRE(again.error.isEmpty());
        FUZZ_REQUIRE(again.method == call.method);
        FUZZ_REQUIRE(again.params.size() == call.params.size());
    }
    return 0;
}
