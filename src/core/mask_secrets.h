#pragma once
#include <QString>
#include <QStringList>

// What a server sends back may quote a key or a password it was given (a plugin's fault text,
// an error page that echoes the request). Every such text passes through here before it is
// shown or logged.
inline const QString masked_secret = QStringLiteral("********");

// The text with every occurrence of each non-empty secret replaced by masked_secret.
QString mask_secrets(QString text, const QStringList &secrets);
