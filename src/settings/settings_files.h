#pragma once
#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

class CredentialStore;

// settings.json and secret.json: reading with defaults, merges and migrations, and writing in
// the one written form both files share. Nothing here touches a widget; console lines are the
// only report of a failure.

using Json = nlohmann::ordered_json;

// Two-space indentation, ": " after keys, keys in record order, non-ASCII as it is, and no
// line break after the closing brace.
QByteArray json_file_bytes(const Json &value);

// How deeply arrays and objects may nest in a file read with read_json_file. Our own files
// need three levels; the cap leaves room for whatever another version adds, while keeping the
// copies and the writing of a record, which recurse per level, far from the stack's end.
constexpr int max_json_depth = 64;

struct JsonFileRead
{
    bool exists = false;
    std::optional<Json> value;  // set when the file was read and parsed
    QString error;              // set when it exists but could not be read or parsed
};
// A file nested deeper than max_json_depth counts as unreadable (error set, no value).
JsonFileRead read_json_file(const QString &path);

// Moves a file aside as "<name>.damaged-YYYYMMDD_HHMMSS" (a numbered suffix when that name is
// taken), with a console line under `tag`. Returns the new path, empty when it could not be moved.
QString keep_damaged_file(const QString &path, const QString &tag);

// Writes the whole value atomically. An existing file that does not hold a JSON object (broken,
// unreadable, or some other kind of value) is kept aside first, so replacing it never loses it.
// `permissions`, when given, replace those of an existing file (see write_file_atomically).
bool write_json_file(const QString &path, const Json &value, const QString &tag, QString *error,
                     std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// The F-key snippet table a new installation starts with, F1 to F10 in order.
Json default_custom_settings();
// Stored entries laid over the defaults: only F1 to F10, only text `name` and `text` members.
Json merge_custom_settings_json(const Json &stored);

// A JSON boolean as it is; null, 0, "", [] and {} are false; anything else is true.
bool json_truthy(const Json &value);
// An on/off setting that counts as on when the key is missing.
bool setting_enabled(const Json &settings, const char *key);

struct LegacySnippets
{
    Json table = Json::object();
    bool read_to_end = false;
};
// The tab-separated "key<TAB>name<TAB>text" lines of the old snippet file.
LegacySnippets read_legacy_snippets(const QString &path);

struct SettingsLoad
{
    Json record = Json::object();
    bool needs_save = false;  // defaults had to be filled in or old data taken over
};
SettingsLoad load_settings_record(const QString &settings_file, const QString &legacy_file);

// Moves the credential sections older versions kept in settings.json out of it (file and
// in-memory record). Returns the sections found, or nothing when there were none.
std::optional<Json> migrate_secrets_from_settings(const QString &settings_file, Json &settings_data);

struct SecretField
{
    const char *section;
    const char *field;
    QString account() const;  // "<section>.<field>", the credential store's account name
};
const QList<SecretField> &secret_fields();

// A new secret.json: the three sections with their defaults.
Json default_secret_record();

struct SecretLoad
{
    Json record = Json::object();
    bool write_now = false;  // the file was missing, or a secret was found in it in the clear
    // Accounts whose stored value is unknown (the store failed, or no section asked for it).
    QStringList unresolved_accounts;
    // Secrets found in the file in the clear, by account: until the store has taken one, the
    // file is its only lasting copy.
    QMap<QString, QString> plain_secrets;
};
// Reads secret.json (or what `migrate` yields when it is missing, or the defaults) and joins
// in the secrets from the store.
SecretLoad read_secret_record(const QString &secret_file, const std::function<std::optional<Json>()> &migrate,
                              CredentialStore &store);
// The three sections, as empty objects where missing.
void add_missing_secret_sections(Json &record);
// Secrets into the store (an empty one deletes its entry, unless its stored value was never
// known: then the empty text means "not loaded", not "cleared"), everything else into the file.
// Only the very value of `plain_secrets` (found in the file in the clear, not yet taken by the
// store) stays in the file when the store refuses it again, so it is moved later instead of being
// lost when the program ends; once the store takes it, or another value replaces it, it leaves
// the map. Any other secret the store refuses is never written: its account is added to
// `refused_accounts`, and it lives only in the record.
// The file is written readable by its owner only. Returns whether the file was written.
bool save_secret_record(const QString &secret_file, const Json &record, CredentialStore &store,
                        QStringList &unresolved_accounts, QMap<QString, QString> *plain_secrets = nullptr,
                        QStringList *refused_accounts = nullptr);
