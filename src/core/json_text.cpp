/*
 * Parses server replies and reads text out of them without throwing on unexpected shapes.
 * parse_json checks the nesting before the parser sees the bytes; the field readers then answer a
 * missing or wrongly typed value with a fallback.
 */
#include "core/json_text.h"

QString text_field(const nlohmann::ordered_json &object, const char *field)
{
    return text_field(object, field, QString());
}

QString text_field(const nlohmann::ordered_json &object, const char *field, const QString &fallback)
{
    if (!object.is_object())
        return fallback;
    const auto value = object.find(field);
    if (value == object.end() || !value->is_string())
        return fallback;
    // get_ref throws on a type mismatch, so it relies on the is_string test above.
    return from_std(value->get_ref<const std::string &>());
}

QString text_member(const nlohmann::ordered_json &record, const char *section, const char *field)
{
    if (!record.is_object())
        return QString();
    const auto s = record.find(section);
    if (s == record.end())
        return QString();
    // The section itself may be of any type; text_field returns an empty string if it is not an
    // object.
    return text_field(*s, field);
}

QString from_std(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string to_std(const QString &text)
{
    return text.toStdString();
}

bool json_depth_within(std::string_view text, int max_depth)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            // Skips the character after a backslash, so an escaped quote does not end the string
            // and brackets behind it stay uncounted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // [{"a":"["}] reaches depth 2: it passes with max_depth 2 and fails with 1.
            if (++depth > max_depth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Stray closing brackets must not push the depth below zero, or as many later opening
            // ones would go uncounted.
            --depth;
        }
    }
    return true;
}

std::optional<nlohmann::ordered_json> parse_json(const QByteArray &body, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!json_depth_within(std::string_view(body.constData(), size_t(body.size())), max_reply_depth))
        return fail(QStringLiteral("The server's reply is nested too deeply"));
    // No callback and no exceptions: bad input comes back as a discarded value, tested next.
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (value.is_discarded())
        return fail(QStringLiteral("The server's reply is not JSON"));
    return value;
}
