#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// Strict UTF-8: any invalid byte sequence fails the whole decode (no replacement characters).
// A leading byte-order mark is kept as U+FEFF unless strip_bom is set.
std::optional<QString> decode_utf8_strict(const QByteArray &bytes, QString *error = nullptr,
                                          bool strip_bom = false);

// Reads a whole file strictly as UTF-8; the error text says what went wrong.
std::optional<QString> read_utf8_file(const QString &path, QString *error = nullptr, bool strip_bom = false);
