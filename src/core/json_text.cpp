#include "core/json_text.h"

QString text_member(const nlohmann::ordered_json &record, const char *section, const char *field)
{
    if (!record.is_object())
        return QString();
    const auto s = record.find(section);
    if (s == record.end() || !s->is_object())
        return QString();
    const auto value = s->find(field);
    if (value == s->end() || !value->is_string())
        return QString();
    return from_std(value->get_ref<const std::string &>());
}

QString from_std(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string to_std(const QString &text)
{
    return text.toStdString();
}

std::optional<nlohmann::ordered_json> parse_json(const QByteArray &body)
{
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}
