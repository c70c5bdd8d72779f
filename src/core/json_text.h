#pragma once
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Text values of the JSON records (settings, secrets, history), read defensively: a record
// edited by hand may hold anything where text is expected.

// object[field] when it is a string; empty (or fallback) for anything else or anything missing.
QString text_field(const nlohmann::ordered_json &object, const char *field);
QString text_field(const nlohmann::ordered_json &object, const char *field, const QString &fallback);

// record[section][field] when it is a string; empty for anything else or anything missing.
QString text_member(const nlohmann::ordered_json &record, const char *section, const char *field);

// JSON strings are UTF-8 whatever the platform's local encoding.
QString from_std(const std::string &text);
std::string to_std(const QString &text);

// Whether the text nests arrays and objects at most max_depth deep. A scan that builds nothing,
// so hostile input costs neither stack nor memory before it is refused: the parser itself does
// not recurse, but copying, comparing and writing a value do, once per level.
bool json_depth_within(std::string_view text, int max_depth);

// How deeply a server's reply may nest. The replies we read need six levels at most; the cap
// leaves room for what a server adds while staying far from the end of a worker's stack.
constexpr int max_reply_depth = 64;

// A server's reply body as JSON; nothing when it is not JSON at all or nests deeper than
// max_reply_depth, and then `error` (when given) says which.
std::optional<nlohmann::ordered_json> parse_json(const QByteArray &body, QString *error = nullptr);
