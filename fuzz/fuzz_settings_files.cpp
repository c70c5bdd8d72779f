// settings.json and secret.json as the program reads them at start-up, and written back.
#include "fuzz_support.h"
#include "settings/credential_store.h"
#include "core/json_text.h"
#include "settings/settings_files.h"

#include <QDir>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silence_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString settings = write_fuzz_file(QDir(dir.path()).filePath(QStringLiteral("settings.json")), data, size);
    const QString secret = write_fuzz_file(QDir(dir.path()).filePath(QStringLiteral("secret.json")), data, size);

    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const JsonFileRead read = read_json_file(settings);
    if (!json_depth_within(bytes, max_json_depth))
        FUZZ_REQUIRE(!read.value);

    const SettingsLoad load = load_settings_record(settings, QDir(dir.path()).filePath(QStringLiteral("setting.txt")));
    FUZZ_REQUIRE(load.record.is_object());
    FUZZ_REQUIRE(load.record["custom_settings"].size() == 10);
    // What is written back reads back as the same record.
    const QByteArray written = json_file_bytes(load.record);
    FUZZ_REQUIRE(Json::parse(written.toStdString(), nullptr, false) == load.record);

    MemoryCredentialStore store;
    store.entries.insert(QStringLiteral("gemini_settings.api_key"), QStringLiteral("stored"));
    SecretLoad secrets = read_secret_record(secret, [] { return std::optional<Json>(); }, store);
    add_missing_secret_sections(secrets.record);
    FUZZ_REQUIRE(secrets.record.is_object());
    json_file_bytes(secrets.record);
    return 0;
}
