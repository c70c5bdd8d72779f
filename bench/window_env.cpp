#include "window_env.h"

#include "app/user_prompts.h"
#include "settings/credential_store.h"

namespace {

// A benchmark measures the window, not how long somebody takes to close a message box: every
// question takes its default answer, every message is passed over, every file dialog cancelled.
class UnattendedPrompts : public UserPrompts
{
public:
    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton default_button) override
    {
        return default_button;
    }
    void information(QWidget *, const QString &, const QString &) override {}
    void warning(QWidget *, const QString &, const QString &) override {}
    void critical(QWidget *, const QString &, const QString &) override {}
    void about(QWidget *, const QString &, const QString &) override {}
    QString open_file_name(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString save_file_name(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
};

} // namespace

PenwickEnv bench_env(const QString &dir)
{
    PenwickEnv env;
    env.app_dir = dir;
    env.resource_dir = dir;
    env.credentials = std::make_shared<MemoryCredentialStore>();
    env.prompts = std::make_shared<UnattendedPrompts>();
    env.open_url = [](const QUrl &) { return true; };
    return env;
}
