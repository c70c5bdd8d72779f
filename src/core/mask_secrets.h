#pragma once
#include <QString>
#include <QStringList>

// What a server sends back may quote a key or a password it was given (a plugin's fault text,
// an error page that echoes the request). Every such text passes through here before it is
// shown or logged.
inline const QString masked_secret = QStringLiteral("********");

// The text with every occurrence of each non-empty secret replaced by masked_secret.
QString mask_secrets(QString text, const QStringList &secrets);

// mask_secrets for a text that arrives in pieces (a streamed answer): a secret split across
// pieces is masked as well. Each piece gives back the text that is safe to show now; only an end
// that could be the beginning of a secret is held back until the next piece tells.
class SecretMaskingStream
{
public:
    explicit SecretMaskingStream(const QStringList &secrets);
    QString take(const QString &piece);
    // The text held back, at the end of the stream.
    QString finish();

private:
    QString release(bool at_end);

    QStringList secrets_;
    QStringList forms_;  // each secret as it is and percent-encoded
    QString pending_;
};
