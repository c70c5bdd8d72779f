/*
 * Reads and writes the settings and secret files and divides secrets between the secret file and
 * the credential store. Loading goes through read_json_file, which reports a failure as a missing
 * value, and the loaders then carry on with an empty or default record. Writing goes through
 * write_json_file, which first sets aside a file that holds no JSON object. read_secret_record
 * reports unresolved accounts and clear values, and save_secret_record needs both back to decide
 * what it may delete from the store or leave in the file.
 */
#include "settings/settings_files.h"

#include "ai/ai_constants.h"
#include "editor/custom_snippets.h"

#include "core/console.h"
#include "core/describe.h"
#include "core/json_text.h"
#include "documents/atomic_file.h"
#include "documents/utf8_text.h"
#include "settings/credential_store.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

const QString settings_tag = QStringLiteral("settings");
const QString secret_tag = QStringLiteral("secret");

// Migration moves these sections whole, model names and addresses included, not just the secret
// fields. A new section with a secret needs an entry here and one in secret_fields.
const char *const credential_sections[] = {"gemini_settings", "lm_studio_settings", "wordpress_settings"};

bool holds_json_object(const QString &path)
{
    // An unreadable file, a broken one and a valid array all give false, which is what makes
    // write_json_file set them aside.
    const JsonFileRead read = read_json_file(path);
    return read.value && read.value->is_object();
}

// The text a secret field stands for; a non-text value counts by its JSON form, null as empty.
QString secret_text(const Json &value)
{
    if (value.is_string())
        return from_std(value.get<std::string>());
    if (value.is_null())
        return QString();
    // A password stored as the number 1234 becomes the text 1234, so it can still go to the store.
    return from_std(value.dump());
}

} // namespace

QByteArray json_file_bytes(const Json &value)
{
    // With the replace handler, invalid UTF-8 inside a string becomes U+FFFD; the library's
    // default handler would throw here.
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

JsonFileRead read_json_file(const QString &path)
{
    JsonFileRead result;
    result.exists = QFileInfo::exists(path);
    if (!result.exists)
        return result;
    QString error;
    const std::optional<QString> text = read_utf8_file(path, &error, true);
    if (!text) {
        result.error = error;
        return result;
    }
    const std::string utf8 = text->toStdString();
    // The depth is checked on the text, before parsing, so a value that is too deep is never
    // built.
    if (!json_depth_within(utf8, max_json_depth)) {
        result.error = QStringLiteral("JSON nested deeper than %1 levels").arg(max_json_depth);
        return result;
    }
    try {
        // When parse throws, value stays unset, so callers can tell success by value alone.
        result.value = Json::parse(utf8);
    } catch (const Json::exception &e) {
        result.error = describe(e);
    }
    return result;
}

QString keep_damaged_file(const QString &path, const QString &tag)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString target = QStringLiteral("%1.damaged-%2").arg(path, stamp);
    // QFileInfo::exists follows links and says false for a dangling one, hence the extra isSymLink
    // test. A second file kept within the same second gets the suffix -2, the next one -3.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = QStringLiteral("%1.damaged-%2-%3").arg(path, stamp).arg(n);
    const QString name = QFileInfo(path).fileName();
    if (!QFile::rename(path, target)) {
        console::log(tag, QStringLiteral("読み込めない%1を退避できませんでした: %2").arg(name, target));
        return QString();
    }
    console::log(tag, QStringLiteral("読み込めない%1を%2として残しました").arg(name, target));
    return target;
}

bool write_json_file(const QString &path, const Json &value, const QString &tag, QString *error,
                     std::optional<QFileDevice::Permissions> permissions)
{
    if (QFileInfo::exists(path) && !holds_json_object(path))
        keep_damaged_file(path, tag);
    return write_file_atomically(path, json_file_bytes(value), error, permissions);
}

Json default_custom_settings()
{
    return custom_settings_to_json(get_default_custom_settings());
}

Json merge_custom_settings_json(const Json &stored)
{
    return custom_settings_to_json(merge_custom_settings(stored));
}

bool json_truthy(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::null:
    case Json::value_t::discarded:
        return false;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        // Any number but zero counts as true, so -0.5 is true and 0.0 is false.
        return value.get<double>() != 0.0;
    case Json::value_t::string:
        // Only emptiness matters: the texts "0" and "false" are both true.
        return !value.get_ref<const std::string &>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
        return !value.empty();
    }
    // Each listed type returns above. Leaving out a default case lets the compiler warn when the
    // enum gains a type.
    return true;
}

bool setting_enabled(const Json &settings, const char *key)
{
    if (!settings.is_object())
        return true;
    const auto found = settings.find(key);
    // A missing key counts as on, but a key that is present with null counts as off.
    return found == settings.end() || json_truthy(*found);
}

LegacySnippets read_legacy_snippets(const QString &path)
{
    LegacySnippets result;
    QFile file(path);
    QString error;
    QByteArray bytes;
    if (!file.open(QIODevice::ReadOnly))
        error = file.errorString();
    else
        bytes = file.readAll();
    // A byte order mark left in place would become part of the first key, and that F1 would no
    // longer match.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Splitting the bytes before decoding lets an error name its line. It cannot cut a character,
    // because the byte of a line feed never occurs inside a longer UTF-8 sequence.
    const QList<QByteArray> raw_lines = error.isEmpty() ? bytes.split('\n') : QList<QByteArray>();
    for (qsizetype number = 0; number < raw_lines.size() && error.isEmpty(); ++number) {
        QString decode_error;
        const std::optional<QString> decoded = decode_utf8_strict(raw_lines[number], &decode_error);
        if (!decoded) {
            error = QStringLiteral("line %1: %2").arg(number + 1).arg(decode_error);
            break;
        }
        QString line = *decoded;
        // Lines of a file with CRLF endings still carry their carriage return after the split, and
        // it would end up in the snippet text.
        while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        if (line.isEmpty() || !line.contains(QLatin1Char('\t')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 3)
            continue;
        // Fields after the third are dropped, and a later line with the same key replaces the
        // earlier one.
        result.table[fields[0].trimmed().toStdString()] = {{"name", fields[1].toStdString()},
                                                           {"text", fields[2].toStdString()}};
    }
    // Rows read before the bad line stay in the table. read_to_end stays false, so
    // load_settings_record does not ask for a save on their account.
    if (!error.isEmpty()) {
        console::log(settings_tag, QStringLiteral("旧setting.txtの読み込みに失敗しました: %1").arg(error));
        return result;
    }
    result.read_to_end = true;
    return result;
}

SettingsLoad load_settings_record(const QString &settings_file, const QString &legacy_file)
{
    SettingsLoad load;
    const JsonFileRead read = read_json_file(settings_file);
    if (!read.exists) {
        load.needs_save = true;
    } else if (!read.value) {
        console::log(settings_tag, QStringLiteral("JSON読み込みに失敗しました: %1").arg(read.error));
        load.needs_save = true;
    } else if (!read.value->is_object()) {
        load.needs_save = true;
    } else {
        load.record = *read.value;
    }
    Json &record = load.record;

    Json stored = Json::object();
    // The old snippet file is consulted only when the record has no usable table of its own, so it
    // cannot override newer entries.
    if (record.contains("custom_settings") && record["custom_settings"].is_object()) {
        stored = record["custom_settings"];
    } else if (QFileInfo::exists(legacy_file)) {
        LegacySnippets legacy = read_legacy_snippets(legacy_file);
        stored = std::move(legacy.table);
        if (legacy.read_to_end)
            load.needs_save = true;
    }
    // Runs for each outcome above, also for an empty stored table, so the record leaves here with
    // a merged table in any case.
    record["custom_settings"] = merge_custom_settings_json(stored);

    for (const char *flag : {"ai_enabled", "ai_gemini_enabled"}) {
        if (!record.contains(flag)) {
            record[flag] = true;
            load.needs_save = true;
        } else {
            // Turns a stored 0 or "" into a real false in memory. This alone does not ask for a
            // save.
            record[flag] = json_truthy(record[flag]);
        }
    }

    if (!record.contains("frequently_used_files") || !record["frequently_used_files"].is_array()) {
        record["frequently_used_files"] = Json::array();
        load.needs_save = true;
    }
    return load;
}

std::optional<Json> migrate_secrets_from_settings(const QString &settings_file, Json &settings_data)
{
    const JsonFileRead read = read_json_file(settings_file);
    if (!read.exists)
        return std::nullopt;
    if (!read.value) {
        console::log(secret_tag, QStringLiteral("設定の移行に失敗しました: %1").arg(read.error));
        return std::nullopt;
    }
    if (!read.value->is_object())
        return std::nullopt;
    // The file is rewritten from its own content, not from settings_data, so defaults filled in
    // memory do not slip into it here.
    Json parsed = *read.value;
    Json found = Json::object();
    for (const char *section : credential_sections) {
        if (parsed.contains(section))
            found[section] = parsed[section];
    }
    if (found.empty())
        return std::nullopt;

    // The sections leave both copies. If they stayed in settings_data, its next save would put the
    // secrets back into the settings file.
    for (const char *section : credential_sections) {
        parsed.erase(section);
        if (settings_data.is_object())
            settings_data.erase(section);
    }
    QString error;
    if (write_json_file(settings_file, parsed, settings_tag, &error))
        console::log(secret_tag, QStringLiteral("機密情報をsettings.jsonからsecret.jsonに移行しました。"));
    else
        console::log(secret_tag, QStringLiteral("設定の移行に失敗しました: %1").arg(error));
    // The sections are returned even when the rewrite failed, so the caller still gets the
    // secrets.
    return found;
}

QString SecretField::account() const
{
    // The store finds an entry by this exact text, such as gemini_settings.api_key. Renaming a
    // section or field would leave the old entry unreachable.
    return QStringLiteral("%1.%2").arg(QLatin1String(section), QLatin1String(field));
}

const QList<SecretField> &secret_fields()
{
    static const QList<SecretField> fields = {
        {"gemini_settings", "api_key"}, {"lm_studio_settings", "api_key"}, {"wordpress_settings", "password"}};
    return fields;
}

Json default_secret_record()
{
    Json record = Json::object();
    record["gemini_settings"] = {{"api_key", ""}, {"model", to_std(ai::default_gemini_model)}, {"use_history", false},
                                 {"history_count", 5}};
    // There is no api_key here. save_secret_record skips an absent field, so saving these defaults
    // neither writes nor deletes that entry.
    record["lm_studio_settings"] = {{"base_url", "http://localhost:1234/v1"}, {"use_history", false},
                                    {"history_count", 5}};
    record["wordpress_settings"] = {{"username", ""}, {"password", ""}, {"url", ""}};
    return record;
}

SecretLoad read_secret_record(const QString &secret_file, const std::function<std::optional<Json>()> &migrate,
                              CredentialStore &store)
{
    SecretLoad load;
    const JsonFileRead read = read_json_file(secret_file);
    if (!read.exists) {
        load.write_now = true;
        // Migration is tried only when the secret file is absent; a damaged one does not trigger
        // it.
        const std::optional<Json> migrated = migrate();
        load.record = migrated ? *migrated : default_secret_record();
    } else if (!read.value) {
        // The record stays empty, so each account ends up unresolved below, and a save that gets
        // that list deletes none of their entries.
        console::log(secret_tag, QStringLiteral("JSON読み込みに失敗しました: %1").arg(read.error));
    } else {
        load.record = *read.value;
    }
    if (!load.record.is_object())
        load.record = Json::object();

    for (const SecretField &secret : secret_fields()) {
        const QString account = secret.account();
        const auto section = load.record.find(secret.section);
        if (section == load.record.end() || !section->is_object()) {
            load.unresolved_accounts << account;
            continue;
        }
        const auto value = section->find(secret.field);
        // A clear value in the file wins over the store, which is not even asked. write_now then
        // calls for a save, which tries to move the value across.
        if (value != section->end() && value->is_string() && !value->get_ref<const std::string &>().empty()) {
            load.write_now = true;
            load.plain_secrets.insert(account, from_std(value->get<std::string>()));
            continue;
        }
        // Any status but Found or Failed leaves the field as it is and the account resolved, so a
        // later empty value may delete the entry.
        const CredentialStore::ReadResult stored = store.read(account);
        if (stored.status == CredentialStore::ReadResult::Found) {
            (*section)[secret.field] = to_std(stored.value);
        } else if (stored.status == CredentialStore::ReadResult::Failed) {
            console::log(secret_tag,
                         QStringLiteral("資格情報ストアから%1を読み込めませんでした: %2").arg(account, stored.error));
            load.unresolved_accounts << account;
        }
    }
    return load;
}

void add_missing_secret_sections(Json &record)
{
    for (const char *section : credential_sections) {
        if (!record.contains(section))
            record[section] = Json::object();
    }
}

bool save_secret_record(const QString &secret_file, const Json &record, CredentialStore &store,
                        QStringList &unresolved_accounts, QMap<QString, QString> *plain_secrets,
                        QStringList *refused_accounts)
{
    // Secrets are stripped from a copy, so the caller's record keeps them for use after the save.
    Json file_copy = record;
    for (const SecretField &secret : secret_fields()) {
        const auto section = file_copy.find(secret.section);
        // An absent field is not an empty one: it neither writes nor deletes anything in the
        // store.
        if (section == file_copy.end() || !section->is_object() || !section->contains(secret.field))
            continue;
        const QString account = secret.account();
        const QString value = secret_text((*section)[secret.field]);
        QString error;
        if (!value.isEmpty()) {
            // This must be worked out before the map changes below. If the file held "old" and the
            // user typed "new", from_file is false and "old" leaves the map; should the store
            // refuse "new", neither text goes into the file.
            const bool from_file = plain_secrets && plain_secrets->contains(account)
                && plain_secrets->value(account) == value;
            // A clear value that a new one replaced has no reason left to stay in the file.
            if (plain_secrets && !from_file)
                plain_secrets->remove(account);
            if (store.write(account, value, &error)) {
                // The stored value is now known, so an empty field in a later save may delete the
                // entry.
                unresolved_accounts.removeAll(account);
                if (plain_secrets)
                    plain_secrets->remove(account);
                section->erase(secret.field);
            } else {
                console::log(secret_tag,
                             QStringLiteral("資格情報ストアに%1を保存できませんでした: %2").arg(account, error));
                // Only a secret that already was in the file in the clear stays there rather than
                // being lost; one the user typed never goes to a file.
                if (!from_file) {
                    section->erase(secret.field);
                    if (refused_accounts)
                        refused_accounts->append(account);
                }
            }
            continue;
        }
        section->erase(secret.field);
        // The account stays on the list, so later saves keep the entry too, until a write for it
        // succeeds.
        if (unresolved_accounts.contains(account)) {
            console::log(secret_tag,
                         QStringLiteral("%1は読み込めていないため、資格情報ストアから削除しません").arg(account));
        } else if (!store.remove(account, &error)) {
            console::log(secret_tag,
                         QStringLiteral("資格情報ストアから%1を削除できませんでした: %2").arg(account, error));
        }
    }
    QString error;
    // The store was changed before this point, so a false result speaks only of the file; secrets
    // may already have been moved or deleted.
    if (!write_json_file(secret_file, file_copy, secret_tag, &error,
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        console::log(secret_tag, QStringLiteral("JSON保存に失敗しました: %1").arg(error));
        return false;
    }
    return true;
}
