#pragma once
#include "documents/document_limits.h"
#include "export/pdf_settings.h"
#include "preview/preview_limits.h"

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class UserPrompts;
class CredentialStore;

// What the window takes from its surroundings. Empty or null members mean the real thing:
// the locations of app_location.h, the message boxes and file dialogs, the OS credential store,
// the system's URL handler. Tests fill them with a temp dir and answering fakes.
struct PenwickEnv
{
    QString app_dir;          // settings.json, secret.json, history.json, README.md, LICENSE
    // Where unsaved text is kept for recovery (recovery/): beside the settings for a portable
    // copy or a test, the per-user state folder for an installed one.
    QString state_dir;
    QString resource_dir;     // penwick.ico, static/custom.css
    QString executable_path;  // for the build date and the licence message
    std::shared_ptr<UserPrompts> prompts;
    std::shared_ptr<CredentialStore> credentials;
    std::function<bool(const QUrl &)> open_url;
    // When set, the PDF export takes its image from here instead of painting the preview.
    PreviewCapture preview_capture;
    // Where the PDF text renderer looks for fonts.
    PdfFontOptions pdf_font_options;
    // The AI side: the Gemini API root (empty: Google's), whether the start-up connection check
    // runs, and how long a translation waits for its answer (unset: 30 s).
    QString gemini_api_root;
    bool startup_connection_check = true;
    std::optional<std::chrono::milliseconds> translation_wait;
    // Recovery snapshots: after this long without typing, and at least this often while typing
    // (unset: 2 s and 30 s).
    std::optional<std::chrono::milliseconds> recovery_idle;
    std::optional<std::chrono::milliseconds> recovery_interval;
    // Above these the preview pauses, and a document is not opened (tests lower them).
    PreviewLimits preview_limits;
    DocumentLimits document_limits;

    // Fills every empty member with the real default.
    PenwickEnv resolved() const;
};
