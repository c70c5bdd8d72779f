/*
 * Reads and resets this process's memory figures through Linux's /proc.
 */
#include "process_status.h"

#include <QByteArray>
#include <QFile>
#include <QList>

qint64 status_kb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The colon stops a field matching a longer name that begins alike.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void reset_peak_rss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // If opening fails, the old peak stays.
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}
