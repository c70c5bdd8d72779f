#pragma once
#include "settings/settings_files.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <csignal>
#include <sys/resource.h>

// JSON in test tables is written with single quotes, which keeps the cases readable.
inline Json J(const char *single_quoted)
{
    return Json::parse(QByteArray(single_quoted).replace('\'', '"').toStdString());
}

inline QByteArray quoted(const char *single_quoted)
{
    return QByteArray(single_quoted).replace('\'', '"');
}

inline QString json_text(const Json &value)
{
    return QString::fromStdString(value.dump());
}

inline QStringList damaged_copies(const QString &dir, const QString &name)
{
    return QDir(dir).entryList({name + QStringLiteral(".damaged-*")}, QDir::Files);
}

// The default snippet table with the given entries laid over it, for expected records.
inline Json snippets_with(const Json &changes)
{
    Json table = default_custom_settings();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        table[it.key()] = it.value();
    return table;
}

// Makes every write longer than a few bytes fail, for as long as it lives: the way to make a
// save fail when the tests run as root, who writes into read-only folders.
class FileSizeLimit
{
public:
    FileSizeLimit()
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};
