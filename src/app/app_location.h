#pragma once
#include <QString>

// Where the program keeps its own state (settings, credentials, history, README.md) and where it
// finds the files it ships (icon, licence, static/custom.css).
struct AppLocations
{
    QString app_dir;
    QString resource_dir;
    bool installed = false;
};

// A run from a build folder or a portable copy keeps everything beside the executable. An
// installed copy (its shipped data lies at `installed_data_dir`, or its folder is read-only to
// the user) keeps state in `config_dir` and finds shipped files in `installed_data_dir`.
AppLocations choose_app_locations(const QString &executable_dir, bool executable_dir_writable,
                                  const QString &installed_data_dir, const QString &config_dir);

// The per-user state folder of an installed copy: $XDG_STATE_HOME/penwick, by default
// ~/.local/state/penwick.
QString user_state_dir();

// The shipped-data folder of an installation whose executable lies in `executable_dir`.
QString installed_data_dir(const QString &executable_dir);

// The locations for the running executable; the per-user folder is Qt's application config
// location, created when missing.
AppLocations current_app_locations(const QString &executable_path);

// Creates `path` (and missing parents) so that only its owner can enter it; an existing folder is
// left as the user set it. False when the folder cannot be made.
bool ensure_private_dir(const QString &path);
