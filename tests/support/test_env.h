#pragma once
#include "core/console.h"
#include "app/penwick_env.h"
#include "export/pdf_settings.h"
#include "settings/credential_store.h"
#include "support/scripted_prompts.h"

#include <QByteArray>
#include <QDate>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

// A window environment inside its own temporary directory: application and resource dirs,
// an executable path (a file in the dir), scripted prompts, an in-memory credential store, and a
// recorder for opened URLs.
struct TestEnv
{
    QTemporaryDir dir;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    // In memory, so no test reads, writes or deletes the user's real keyring entries.
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    QList<QUrl> opened_urls;
    bool open_url_succeeds = true;  // what the recorded launcher answers
    PreviewCapture preview_capture;  // handed to windows built after it is set
    // The AI connection check at start-up stays off unless a test asks for it; the Gemini API root
    // is unreachable unless a test points it at its own server.
    bool startup_connection_check = false;
    QString gemini_api_root = QStringLiteral("http://127.0.0.1:1");
    std::optional<std::chrono::milliseconds> translation_wait;
    std::optional<std::chrono::milliseconds> recovery_idle;
    std::optional<std::chrono::milliseconds> recovery_interval;
    PreviewLimits preview_limits;
    DocumentLimits document_limits;

    TestEnv();
    PenwickEnv env();
    QString path(const QString &relative) const;
    // Writes bytes to a file below the dir (folders created); returns its absolute path.
    QString write_file(const QString &relative, const QByteArray &bytes) const;
    QByteArray read_file(const QString &relative) const;
    // A named pipe below the dir that nobody writes to (reading it blocks); its absolute path,
    // empty when the system has none.
    QString make_fifo(const QString &relative) const;
    // Dates the stand-in executable (the build date comes from it); noon local time.
    bool set_executable_date(const QDate &date) const;
};

// Collects console lines for as long as it lives.
class ConsoleCapture
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    QStringList lines() const;
    bool contains(const QString &text) const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    console::Sink previous_;
};
