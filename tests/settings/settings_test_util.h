#pragma once
#include "settings/settings_files.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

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
