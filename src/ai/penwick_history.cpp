/*
 * Keeps a conversation per provider in ai_history, as pairs of a user message and an assistant
 * message, and trims it to a number of pairs. Trimming happens when an exchange is added, when
 * messages are fetched for a prompt, and on load and save for providers that are switched on.
 * ai_history is the one shared state, and _enforce_history_limit writes its result back there.
 */
#include "app/penwick.h"

#include "ai/ai_constants.h"
#include "ai/history.h"
#include "core/console.h"

int Penwick::_sanitize_history_count(const nlohmann::ordered_json &value, int default_value)
{
    return history::sanitize_count(value, default_value);
}

MessageList Penwick::_sanitize_history_list(const nlohmann::ordered_json &value)
{
    return history::sanitize_list(value);
}

int Penwick::get_provider_history_limit(const QString &provider) const
{
    const nlohmann::ordered_json *settings = provider == ai::provider_lmstudio ? &lm_studio_settings
        : provider == ai::provider_gemini                                      ? &gemini_settings
                                                                               : nullptr;
    // An unknown provider has a limit of 0. For a known one a missing count means the default,
    // while a stored count that cannot be used is sanitized with 0 as its fallback.
    if (!settings)
        return 0;
    const nlohmann::ordered_json count = settings->is_object() && settings->contains("history_count")
        ? (*settings)["history_count"]
        : nlohmann::ordered_json(ai::default_history_count);
    return _sanitize_history_count(count, 0);
}

MessageList Penwick::_enforce_history_limit(const QString &provider, int max_pairs)
{
    MessageList &list = ai_history[provider];
    list = history::enforce_limit(list, max_pairs);
    return list;
}

void Penwick::add_to_history(const QString &provider, const QString &user_prompt, const QString &assistant_answer)
{
    if (!history::is_provider(provider))
        return;
    // Both halves go in before the trim, so it works on whole pairs: with a limit of 2 and two
    // pairs stored, the list briefly holds six messages.
    ai_history[provider].append({QStringLiteral("user"), user_prompt});
    ai_history[provider].append({QStringLiteral("assistant"), assistant_answer});
    _enforce_history_limit(provider, get_provider_history_limit(provider));
}

MessageList Penwick::get_history_messages(const QString &provider, int max_history)
{
    if (!history::is_provider(provider))
        return {};
    const int pairs = _sanitize_history_count(max_history, 0);
    // Returning here leaves the stored conversation alone; the call below would write a trimmed
    // list back.
    if (pairs == 0)
        return {};
    // Fetching also shortens: asking for fewer pairs than are stored drops the surplus from
    // ai_history, not just from the result.
    return _enforce_history_limit(provider, pairs);
}

void Penwick::clear_history(const QString &provider)
{
    if (history::is_provider(provider))
        ai_history[provider].clear();
}

// A provider whose settings were not read this run (switched off) has no known limit: its
// stored pairs are kept as they are, so a run without it never shortens its conversation.
void Penwick::load_ai_history()
{
    history::FileRead read = history::read_file(history_file);
    if (!read.error.isEmpty())
        console::log(QStringLiteral("history"), QStringLiteral("履歴の読み込みに失敗しました: %1").arg(read.error));
    // Taken over even after a read error, with whatever the reader returned.
    ai_history = read.history;
    if (ai_enabled)
        _enforce_history_limit(ai::provider_lmstudio, get_provider_history_limit(ai::provider_lmstudio));
    if (ai_gemini_enabled)
        _enforce_history_limit(ai::provider_gemini, get_provider_history_limit(ai::provider_gemini));
}

void Penwick::save_ai_history()
{
    // A switched-off provider is left out here too, since a trimmed list would overwrite its full
    // conversation in the file.
    if (ai_enabled)
        _enforce_history_limit(ai::provider_lmstudio, get_provider_history_limit(ai::provider_lmstudio));
    if (ai_gemini_enabled)
        _enforce_history_limit(ai::provider_gemini, get_provider_history_limit(ai::provider_gemini));
    QString error;
    if (!history::write_file(history_file, ai_history, &error))
        console::log(QStringLiteral("history"), QStringLiteral("履歴の保存に失敗しました: %1").arg(error));
}
