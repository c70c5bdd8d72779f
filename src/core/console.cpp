/*
 * Sends console lines to a replaceable sink or, without one, to stderr. One mutex guards both, so
 * lines from several threads do not mix.
 */
#include "core/console.h"

#include <QMutex>
#include <cstdio>

namespace console {
namespace {
QMutex g_mutex;
Sink g_sink;
} // namespace

void line(const QString &text)
{
    // Held while the sink runs and not recursive: a sink must not call line, log or set_sink.
    QMutexLocker lock(&g_mutex);
    if (g_sink) {
        g_sink(text);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void log(const QString &tag, const QString &message)
{
    line(QStringLiteral("[%1] %2").arg(tag, message));
}

Sink set_sink(Sink sink)
{
    QMutexLocker lock(&g_mutex);
    Sink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}

} // namespace console
