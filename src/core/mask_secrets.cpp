#include "core/mask_secrets.h"

#include <QUrl>

QString mask_secrets(QString text, const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        if (secret.isEmpty())
            continue;
        text.replace(secret, masked_secret);
        // A server that echoes what it received may quote it as it travelled in a form body.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        if (encoded != secret)
            text.replace(encoded, masked_secret);
    }
    return text;
}
