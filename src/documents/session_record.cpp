/*
 * Turns a session record into indented JSON and back. Writing puts every field under its own key;
 * reading starts from a default record and fills in a field only when its stored value passes the
 * checks here. Keys must match in both directions, or a field silently returns to its default.
 */
#include "documents/session_record.h"

#include <climits>
#include <nlohmann/json.hpp>

namespace {
using Json = nlohmann::ordered_json;

// The caller must have checked that this is an object, since value() throws on other types. A
// number written as 3.0 is refused, and one out of range gives none instead of being clamped.
std::optional<int> whole_number(const Json &object, const char *key, int low, int high)
{
    const Json &value = object.value(key, Json());
    if (!value.is_number_integer())
        return std::nullopt;
    const auto number = value.get<long long>();
    if (number < low || number > high)
        return std::nullopt;
    return int(number);
}
} // namespace

QByteArray session_to_bytes(const SessionRecord &record)
{
    Json out = Json::object();
    // Geometry is raw bytes that need not be valid UTF-8, as a JSON string must be, hence base64.
    out["geometry"] = record.geometry.toBase64().toStdString();
    Json sizes = Json::array();
    for (int size : record.splitter_sizes)
        sizes.push_back(size);
    out["splitter_sizes"] = sizes;
    out["zoom_steps"] = record.zoom_steps ? Json(*record.zoom_steps) : Json(nullptr);
    out["document"] = record.document ? Json(record.document->toStdString()) : Json(nullptr);
    out["caret"] = record.caret;
    out["editor_scroll"] = record.editor_scroll;
    out["outline_visible"] = record.outline_visible;
    return QByteArray::fromStdString(out.dump(2, ' ', false, Json::error_handler_t::replace));
}

SessionRecord session_from_bytes(const QByteArray &bytes)
{
    SessionRecord record;
    // With exceptions off, a parse failure gives a discarded value, which the object check below
    // turns away.
    const Json in = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!in.is_object())
        return record;
    const Json &geometry = in.value("geometry", Json());
    if (geometry.is_string()) {
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(geometry.get<std::string>()),
                                                             QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            record.geometry = *decoded;
    }
    const Json &sizes = in.value("splitter_sizes", Json());
    if (sizes.is_array() && sizes.size() == 2) {
        QList<int> read;
        for (const Json &size : sizes) {
            // The first bad entry ends the loop with fewer than two read, so [300, -5] leaves the
            // sizes empty, not half filled.
            if (!size.is_number_integer() || size.get<long long>() < 0 || size.get<long long>() > 100000)
                break;
            read.append(int(size.get<long long>()));
        }
        if (read.size() == 2)
            record.splitter_sizes = read;
    }
    record.zoom_steps = whole_number(in, "zoom_steps", 1, 64);
    const Json &document = in.value("document", Json());
    if (document.is_string() && !document.get<std::string>().empty())
        record.document = QString::fromStdString(document.get<std::string>());
    record.caret = whole_number(in, "caret", 0, INT_MAX).value_or(0);
    record.editor_scroll = whole_number(in, "editor_scroll", 0, INT_MAX).value_or(0);
    // The type test has to come first: operator[] on a const object needs the key to exist.
    record.outline_visible = in.value("outline_visible", Json()).is_boolean() && in["outline_visible"].get<bool>();
    return record;
}
