#include "core/mask_secrets.h"

#include <QUrl>
#include <algorithm>
#include <utility>

namespace {

QString percent_encoded(const QString &secret)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(secret));
}

} // namespace

QString mask_secrets(QString text, const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        if (secret.isEmpty())
            continue;
        text.replace(secret, masked_secret);
        // A server that echoes what it received may quote it as it travelled in a form body.
        const QString encoded = percent_encoded(secret);
        if (encoded != secret)
            text.replace(encoded, masked_secret);
    }
    return text;
}

SecretMaskingStream::SecretMaskingStream(const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        if (secret.isEmpty())
            continue;
        secrets_.append(secret);
        forms_.append(secret);
        forms_.append(percent_encoded(secret));
    }
}

QString SecretMaskingStream::take(const QString &piece)
{
    pending_ += piece;
    return release(false);
}

QString SecretMaskingStream::finish()
{
    return release(true);
}

// Only an end that could be the start of a secret waits: everything before it can go, except
// that the cut moves past a whole secret it would split.
QString SecretMaskingStream::release(bool at_end)
{
    if (forms_.isEmpty() || at_end)
        return mask_secrets(std::exchange(pending_, QString()), secrets_);
    qsizetype held = 0;
    for (const QString &form : forms_) {
        for (qsizetype k = std::min(form.size() - 1, pending_.size()); k > held; --k) {
            if (QStringView(pending_).right(k) == QStringView(form).left(k)) {
                held = k;
                break;
            }
        }
    }
    qsizetype cut = pending_.size() - held;
    for (bool moved = true; moved;) {
        moved = false;
        for (const QString &form : forms_) {
            for (qsizetype at = pending_.indexOf(form); at >= 0 && at < cut; at = pending_.indexOf(form, at + 1)) {
                if (at + form.size() > cut) {
                    cut = at + form.size();
                    moved = true;
                }
            }
        }
    }
    const QString ready = pending_.left(cut);
    pending_.remove(0, cut);
    return mask_secrets(ready, secrets_);
}
