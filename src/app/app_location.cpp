#include "app/app_location.h"

#include "core/console.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef PENWICK_DATA_FROM_BIN
#define PENWICK_DATA_FROM_BIN "../share/penwick"
#endif

AppLocations choose_app_locations(const QString &executable_dir, bool executable_dir_writable,
                                  const QString &installed_data_dir, const QString &config_dir)
{
    // The shipped data beside bin/ marks an installation even when the folder is writable (root
    // running /usr/bin/penwick, or a prefix in the user's home): its state never belongs in bin/.
    const bool installed = QFileInfo(installed_data_dir).isDir() || !executable_dir_writable;
    if (!installed)
        return {executable_dir, executable_dir, false};
    const QString resources = QFileInfo(installed_data_dir).isDir() ? installed_data_dir : executable_dir;
    return {config_dir, resources, true};
}

QString installed_data_dir(const QString &executable_dir)
{
    return QDir::cleanPath(QDir(executable_dir).filePath(QStringLiteral(PENWICK_DATA_FROM_BIN)));
}

bool ensure_private_dir(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    // Made with its final permissions, so there is no moment in which others could look in.
    return QDir().mkdir(info.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

AppLocations current_app_locations(const QString &executable_path)
{
    const QString exe_dir = QFileInfo(executable_path).absolutePath();
    const QString config_dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const AppLocations locations =
        choose_app_locations(exe_dir, QFileInfo(exe_dir).isWritable(), installed_data_dir(exe_dir), config_dir);
    if (locations.installed && !ensure_private_dir(locations.app_dir))
        console::log(QStringLiteral("app_dir"),
                     QStringLiteral("Could not create the settings folder: %1").arg(locations.app_dir));
    return locations;
}

QString user_state_dir()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rules ignore a relative value.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir(base).filePath(QStringLiteral("penwick"));
}
