#include "window_env.h"

#include "settings/credential_store.h"

PenwickEnv bench_env(const QString &dir)
{
    PenwickEnv env;
    env.app_dir = dir;
    env.resource_dir = dir;
    env.credentials = std::make_shared<MemoryCredentialStore>();
    env.open_url = [](const QUrl &) { return true; };
    return env;
}
