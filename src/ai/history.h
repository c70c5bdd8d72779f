#pragma once
#include "ai/ai_types.h"

#include <QString>
#include <nlohmann/json.hpp>

// Conversation history rules shared by every reader and writer, and the history.json form.
// Widget-free; the window's named operations forward here.
namespace history {

using Json = nlohmann::ordered_json;

// A pair count from any stored value: integers as they are, fractions truncated, booleans 1/0,
// a text holding a decimal whole number; anything else gives `default_value`. Clamped to 0..100.
int sanitize_count(const Json &value, int default_value);

// A raw stored list cleaned: only objects whose role is "user" or "assistant", content as text,
// the oldest record dropped when the count is odd.
MessageList sanitize_list(const Json &value);
// The same cleaning for a list already in memory.
MessageList clean(const MessageList &list);

// Cleaned and trimmed to the newest `max_pairs` pairs (0 empties it).
MessageList enforce_limit(const MessageList &list, int max_pairs);

bool is_provider(const QString &key);

// {"lmstudio": [...], "gemini": [...]}, each message {"role", "content"}, in that order.
Json to_json(const AiHistory &history);
// Both lists from a parsed file; a top level that is not an object gives two empty lists.
AiHistory from_json(const Json &document);

struct FileRead
{
    AiHistory history;   // both provider keys, cleaned
    QString error;       // set when the file exists but could not be read or parsed
};
// A missing file is normal: empty lists and no error.
FileRead read_file(const QString &path);
// Writes atomically; a damaged file in the way is kept aside first. False with `error` set on failure.
bool write_file(const QString &path, const AiHistory &history, QString *error);

} // namespace history
