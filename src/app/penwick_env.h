#pragma once
#include "export/pdf_settings.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class UserPrompts;
class CredentialStore;

// What the window takes from its surroundings. Empty or null members mean the real thing:
// the executable's directory, the message boxes and file dialogs, the OS credential store,
// the system's URL handler. Tests fill them with a temp dir and answering fakes.
struct PenwickEnv
{
    QString app_dir;          // settings.json, secret.json, history.json, README.md, LICENSE
    QString resource_dir;     // penwick.ico, static/custom.css
    QString executable_path;  // for the build date and the licence message
    std::shared_ptr<UserPrompts> prompts;
    std::shared_ptr<CredentialStore> credentials;
    std::function<bool(const QUrl &)> open_url;
    // When set, the PDF export takes its image from here instead of painting the preview.
    PreviewCapture preview_capture;
    // Where the PDF text renderer looks for fonts.
    PdfFontOptions pdf_font_options;

    // Fills every empty member with the real default.
    PenwickEnv resolved() const;
};
