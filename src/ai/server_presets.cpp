/*
 * Lists the known local servers and finds which of them an address belongs to by comparing
 * normalized forms.
 */
#include "ai/server_presets.h"

#include <QUrl>

namespace server_presets {

const QList<Preset> &all()
{
    static const QList<Preset> presets = {
        {QStringLiteral("LM Studio"), QStringLiteral("http://127.0.0.1:1234/v1")},
        {QStringLiteral("Ollama"), QStringLiteral("http://127.0.0.1:11434/v1")},
        {QStringLiteral("llama.cpp server"), QStringLiteral("http://127.0.0.1:8080/v1")},
    };
    return presets;
}

QString custom_name()
{
    return QStringLiteral("カスタム");
}

namespace {

QString normalized(const QString &base_url)
{
    QUrl url(base_url.trimmed());
    // An address without a host, such as a bare word, is compared as plain text and so matches no
    // preset.
    if (!url.isValid() || url.host().isEmpty())
        return base_url.trimmed();
    const QString scheme = url.scheme().toLower();
    QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        host = QStringLiteral("127.0.0.1");
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QStringLiteral("%1://%2:%3%4")
        .arg(scheme, host)
        .arg(url.port(scheme == QLatin1String("https") ? 443 : 80))
        .arg(path);
}

} // namespace

int preset_of(const QString &base_url)
{
    const QString wanted = normalized(base_url);
    for (int i = 0; i < all().size(); ++i)
        if (normalized(all().at(i).base_url) == wanted)
            return i;
    return -1;
}

} // namespace server_presets
