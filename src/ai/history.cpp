/*
 * Turns stored or in-memory conversation data into lists that keep two rules: each message is from
 * "user" or "assistant", and the number of messages is even. Reading goes from read_file through
 * from_json to sanitize_list, writing goes from to_json into write_file, and enforce_limit puts a
 * list through clean before cutting it. Bad records are dropped without a report; only failures to
 * read or write the file give an error text. The functions share no changing state, so they can be
 * called in any order.
 */
#include "ai/history.h"

#include "ai/ai_constants.h"
#include "settings/settings_files.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace history {

namespace {

int clamp_count(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, 0, ai::max_history_count));
}

// Text is taken as it is and null becomes empty. In the dump, bytes that are not valid UTF-8 are
// replaced, where the library's default handler would throw.
QString content_text(const Json &content)
{
    if (content.is_string())
        return QString::fromStdString(content.get<std::string>());
    if (content.is_null())
        return QString();
    // Numbers give their digits, anything else its compact JSON text.
    return QString::fromStdString(content.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool is_history_role(const QString &role)
{
    return role == QLatin1String("user") || role == QLatin1String("assistant");
}

} // namespace

int sanitize_count(const Json &value, int default_value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer()) {
        // An unsigned value may not fit a long long, so it is capped before the cast; otherwise a
        // huge count could turn negative and be clamped to 0 instead of the maximum.
        if (value.is_number_unsigned())
            return clamp_count(static_cast<long long>(std::min<unsigned long long>(
                value.get<unsigned long long>(), std::numeric_limits<long long>::max())));
        return clamp_count(value.get<long long>());
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isnan(d))
            return clamp_count(default_value);
        // The clamp to ±1e15 comes before the cast, because casting an infinite or huge double to
        // an integer is undefined. 2.9 gives 2, and infinity ends at the maximum count.
        return clamp_count(static_cast<long long>(std::clamp(std::trunc(d), -1e15, 1e15)));
    }
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        bool ok = false;
        const long long n = text.toLongLong(&ok, 10);
        if (ok)
            return clamp_count(n);
        // Digits beyond the range of a long long are still a whole number.
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        if (digits.match(text).hasMatch())
            return text.startsWith(QLatin1Char('-')) ? 0 : ai::max_history_count;
    }
    // The default is clamped too, so a caller cannot get a count outside the range by passing one.
    return clamp_count(default_value);
}

MessageList sanitize_list(const Json &value)
{
    MessageList out;
    if (!value.is_array())
        return out;
    for (const Json &element : value) {
        if (!element.is_object())
            continue;
        const auto role = element.find("role");
        if (role == element.end() || !role->is_string())
            continue;
        const QString role_text = QString::fromStdString(role->get<std::string>());
        if (!is_history_role(role_text))
            continue;
        const auto content = element.find("content");
        // A record without content keeps its place as an empty message; dropping it would shift
        // the pairing of the messages after it.
        out.append({role_text, content == element.end() ? QString() : content_text(*content)});
    }
    // The parity is checked after the filtering, since skipped records change the count. With
    // three valid records the first goes and the newest two stay. Only the number is checked, not
    // that the roles alternate.
    if (out.size() % 2 != 0)
        out.removeFirst();
    return out;
}

MessageList clean(const MessageList &list)
{
    MessageList out;
    for (const ChatMessage &m : list) {
        if (is_history_role(m.role))
            out.append(m);
    }
    if (out.size() % 2 != 0)
        out.removeFirst();
    return out;
}

MessageList enforce_limit(const MessageList &list, int max_pairs)
{
    // A negative limit becomes 0 here, so the size arithmetic below never sees one.
    const int pairs = sanitize_count(Json(max_pairs), 0);
    MessageList out = clean(list);
    if (pairs == 0)
        return {};
    // Two messages make a pair. Seven messages with a limit of 2 are first cleaned to six, then
    // mid(2) keeps the last four.
    if (out.size() > 2 * pairs)
        out = out.mid(out.size() - 2 * pairs);
    return out;
}

bool is_provider(const QString &key)
{
    return key == ai::provider_lmstudio || key == ai::provider_gemini;
}

Json to_json(const AiHistory &history)
{
    Json document = Json::object();
    for (const QString &provider : {ai::provider_lmstudio, ai::provider_gemini}) {
        Json list = Json::array();
        // value() gives an empty list for a provider that is absent, so both keys are always
        // written.
        for (const ChatMessage &m : history.value(provider)) {
            Json record = Json::object();
            record["role"] = m.role.toStdString();
            record["content"] = m.content.toStdString();
            list.push_back(std::move(record));
        }
        document[provider.toStdString()] = std::move(list);
    }
    return document;
}

AiHistory from_json(const Json &document)
{
    AiHistory out{{ai::provider_lmstudio, {}}, {ai::provider_gemini, {}}};
    if (!document.is_object())
        return out;
    for (const QString &provider : {ai::provider_lmstudio, ai::provider_gemini}) {
        const auto member = document.find(provider.toStdString());
        if (member != document.end())
            out[provider] = sanitize_list(*member);
    }
    return out;
}

FileRead read_file(const QString &path)
{
    FileRead out;
    // A null document gives both provider keys with empty lists, so the missing-file and error
    // returns below still hand back a usable history.
    out.history = from_json(Json());
    const JsonFileRead read = read_json_file(path);
    if (!read.exists)
        return out;
    if (!read.value) {
        out.error = read.error;
        return out;
    }
    out.history = from_json(*read.value);
    return out;
}

bool write_file(const QString &path, const AiHistory &history, QString *error)
{
    return write_json_file(path, to_json(history), QStringLiteral("history"), error);
}

} // namespace history
