/*
 * Finds out how much text a model can take and whether a prompt fits. One part reads the context
 * length from the replies of three kinds of server, each with its own layout, and gives nothing
 * when the length is absent or not positive. The other part estimates tokens from the text alone,
 * and exceeds() and was_cut() compare such an estimate with the length and with the server's own
 * count.
 */
#include "ai/context_window.h"

#include "core/json_text.h"

#include <QStringView>

using Json = nlohmann::ordered_json;

namespace context_window {

namespace {

// Decides which of the two rates in estimate_tokens a character is counted at.
bool is_cjk(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF)      // hiragana, katakana
        || (c >= 0x3400 && c <= 0x4DBF)      // CJK extension A
        || (c >= 0x4E00 && c <= 0x9FFF)      // CJK unified ideographs
        || (c >= 0xAC00 && c <= 0xD7AF)      // hangul syllables
        || (c >= 0xF900 && c <= 0xFAFF)      // compatibility ideographs
        || (c >= 0xFF00 && c <= 0xFFEF)      // full-width forms
        || (c >= 0x3000 && c <= 0x303F)      // CJK punctuation
        || (c >= 0x20000 && c <= 0x3FFFF);   // supplementary ideographs
}

// A positive whole number, however the server spelled it.
std::optional<qint64> positive(const Json &value)
{
    if (value.is_number_integer() && value.get<qint64>() > 0)
        return value.get<qint64>();
    // The upper bound keeps the conversion to qint64 in range, and the fraction is cut off: 8192.0
    // gives 8192 and 4096.7 gives 4096.
    if (value.is_number_float() && value.get<double>() >= 1 && value.get<double>() < 1e12)
        return qint64(value.get<double>());
    return std::nullopt;
}

std::optional<qint64> member(const Json &object, const char *name)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(name);
    return it == object.end() ? std::nullopt : positive(*it);
}

std::optional<qint64> lm_studio(const Json &reply, const QString &model)
{
    const auto of_model = [](const Json &m) {
        // The length the model is loaded with wins over its maximum: 4096 loaded with a maximum of
        // 131072 gives 4096.
        if (auto loaded = member(m, "loaded_context_length"))
            return loaded;
        return member(m, "max_context_length");
    };
    // The list, or the reply of /api/v0/models/{model} for one.
    const Json *list = reply.is_object() && reply.contains("data") ? &reply["data"] : nullptr;
    // A reply for a single model must still carry the requested id, so another model's length is
    // never used.
    if (!list)
        return text_field(reply, "id") == model ? of_model(reply) : std::nullopt;
    if (!list->is_array())
        return std::nullopt;
    // The first entry with this id decides, even when it holds no length.
    for (const Json &m : *list)
        if (m.is_object() && text_field(m, "id") == model)
            return of_model(m);
    return std::nullopt;
}

std::optional<qint64> llama_cpp(const Json &reply)
{
    if (!reply.is_object() || !reply.contains("default_generation_settings"))
        return std::nullopt;
    return member(reply["default_generation_settings"], "n_ctx");
}

std::optional<qint64> ollama(const Json &reply)
{
    if (!reply.is_object())
        return std::nullopt;
    // A num_ctx set for the model is what the server runs with; the architecture's length is
    // only what the model could take.
    const QString parameters = text_field(reply, "parameters");
    // The views point into `parameters`, which must outlive the loop. Skipping empty parts copes
    // with padded columns: "num_ctx    8192" gives two words and the result 8192.
    for (const QStringView line : QStringView(parameters).split(QLatin1Char('\n'))) {
        const QList<QStringView> words = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 2 && words[0] == QLatin1String("num_ctx")) {
            bool ok = false;
            const qint64 n = words[1].toLongLong(&ok);
            if (ok && n > 0)
                return n;
        }
    }
    const auto info = reply.find("model_info");
    if (info == reply.end() || !info->is_object())
        return std::nullopt;
    // The key starts with the architecture's name, as in "llama.context_length", so only its
    // ending is compared. The first match with a positive value is taken.
    for (auto it = info->begin(); it != info->end(); ++it) {
        const std::string &key = it.key();
        static const std::string suffix = ".context_length";
        if (key.size() > suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
            if (auto n = positive(it.value()))
                return n;
    }
    return std::nullopt;
}

} // namespace

qint64 estimate_tokens(const QString &text)
{
    qint64 cjk = 0;
    qint64 other = 0;
    // Converting to UCS-4 counts a character stored as a surrogate pair once and lets is_cjk see
    // its real code point.
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (is_cjk(c))
            ++cjk;
        else
            ++other;
    }
    // Three CJK characters or four others count as one token, each group rounded up: 4 CJK and 5
    // others give 2 + 2 = 4.
    return (cjk + 2) / 3 + (other + 3) / 4;
}

qint64 estimate_tokens(const QString &prompt, const MessageList &history)
{
    qint64 total = estimate_tokens(prompt);
    // Each message is rounded up on its own, and only its content is counted, not its role.
    for (const ChatMessage &m : history)
        total += estimate_tokens(m.content);
    return total;
}

std::optional<qint64> parse_context_length(Source source, const QByteArray &body, const QString &model)
{
    const std::optional<Json> reply = parse_json(body);
    if (!reply)
        return std::nullopt;
    switch (source) {
    case Source::lm_studio:
        // Only this format needs the model's name, because its reply can list several models.
        return lm_studio(*reply, model);
    case Source::llama_cpp:
        return llama_cpp(*reply);
    case Source::ollama:
        return ollama(*reply);
    }
    return std::nullopt;
}

QString server_root(const QString &base_url)
{
    QString root = base_url.trimmed();
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (root.endsWith(QLatin1String("/v1"), Qt::CaseInsensitive))
        root.chop(3);
    return root;
}

bool exceeds(qint64 estimate, qint64 context_length)
{
    // A length of zero or less means unknown and never counts as exceeded. An estimate equal to
    // the length still fits: with 4096, only 4097 and up exceed it.
    return context_length > 0 && estimate > context_length;
}

bool was_cut(qint64 estimate, qint64 prompt_tokens, std::optional<qint64> context_length)
{
    if (prompt_tokens <= 0)
        return false;
    // A server that read as many tokens as the window holds has filled it, which counts as cut
    // whatever the estimate says.
    if (context_length && *context_length > 0 && prompt_tokens >= *context_length)
        return true;
    // The estimate is rough, so only a count below half of it is a sign of cutting, and short
    // prompts are left out. If 10000 is above the minimum, 4999 tokens read means cut and 5000
    // does not.
    return estimate >= min_estimate_for_cut && prompt_tokens * 2 < estimate;
}

} // namespace context_window
