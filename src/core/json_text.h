#pragma once
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Text values of the JSON records (settings, secrets, history), read defensively: a record
// edited by hand may hold anything where text is expected.

// record[section][field] when it is a string; empty for anything else or anything missing.
QString text_member(const nlohmann::ordered_json &record, const char *section, const char *field);

// JSON strings are UTF-8 whatever the platform's local encoding.
QString from_std(const std::string &text);
std::string to_std(const QString &text);

// A server's reply body as JSON; nothing when it is not JSON at all.
std::optional<nlohmann::ordered_json> parse_json(const QByteArray &body);
