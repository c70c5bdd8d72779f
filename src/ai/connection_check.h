#pragma once
#include "ai/probes.h"
#include "ai/workers.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QLabel;

// Copies of everything the start-up probes read, taken on the UI thread when the check begins.
struct ConnectionCheckConfig
{
    bool check_lm_studio = false;
    bool check_gemini = false;
    bool lm_studio_client_available = false;
    QString lm_studio_base_url;
    QString lm_studio_api_key;
    probes::GeminiTarget gemini;
};

// Probes the switched-on providers one after the other, the local server first. The results are
// read on the UI thread only after the thread has ended; unset means "not checked".
class AIConnectionCheckThread : public AbandonableThread
{
    Q_OBJECT
public:
    explicit AIConnectionCheckThread(ConnectionCheckConfig config, QObject *parent = nullptr);

    const bool check_lm_studio;
    const bool check_gemini;
    std::optional<bool> lm_studio_verified;
    std::optional<bool> gemini_verified;
    // What the check learnt beyond the verdicts; see ConnectionCheckResults.
    QStringList lm_studio_models;
    std::optional<qint64> lm_studio_context_length;
    // The stored Gemini model is retired and the listing offers this one (see probes::GeminiCheck).
    QString gemini_replacement_model;

signals:
    void status_update(const QString &text);

protected:
    void run() override;

private:
    void probe();
    const ConnectionCheckConfig config_;
};

// "AI機能確認中": a small window with no close button, a label and a busy bar, shown while the
// check runs. Not modal; the main window stays usable.
class ConnectionCheckWindow : public QDialog
{
    Q_OBJECT
public:
    explicit ConnectionCheckWindow(QWidget *parent);
    void set_status(const QString &text);

private:
    QLabel *label_ = nullptr;
};

// What the check hands to the UI thread when it has ended.
struct ConnectionCheckResults
{
    std::optional<bool> lm_studio_verified;  // unset: not checked
    std::optional<bool> gemini_verified;
    QString gemini_replacement_model;
    // The local server's model list as the probe read it, so the menu is filled without asking
    // the server again on the UI thread.
    QStringList lm_studio_models;
    // The context length the server reports for the first listed model (the one the menu
    // chooses when none was chosen before); unset when it does not say.
    std::optional<qint64> lm_studio_context_length;
};
using ConnectionResults = std::function<void(const ConnectionCheckResults &results)>;

// Shows the progress window over `window`, starts the check and returns at once. After the thread
// has ended, `apply` runs on the UI thread, then the progress window is closed and deleted.
// Closing `window` meanwhile neither waits for the network nor destroys the running thread: the
// thread has no parent, deletes itself when done, and its results then go nowhere.
void start_connection_check(QWidget *window, const ConnectionCheckConfig &config, ConnectionResults apply);
