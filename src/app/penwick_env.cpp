#include "app/penwick_env.h"

#include "app/user_prompts.h"
#include "settings/credential_store.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>

PenwickEnv PenwickEnv::resolved() const
{
    PenwickEnv env = *this;
    if (env.executable_path.isEmpty())
        env.executable_path = QCoreApplication::applicationFilePath();
    const QString exe_dir = QFileInfo(env.executable_path).absolutePath();
    if (env.app_dir.isEmpty())
        env.app_dir = exe_dir;
    if (env.resource_dir.isEmpty())
        env.resource_dir = exe_dir;
    if (!env.prompts)
        env.prompts = std::make_shared<QtUserPrompts>();
    if (!env.credentials)
        env.credentials = std::make_shared<KeychainCredentialStore>();
    if (!env.open_url)
        env.open_url = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return env;
}
