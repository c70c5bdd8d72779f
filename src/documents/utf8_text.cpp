#include "documents/utf8_text.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

std::optional<QString> decode_utf8_strict(const QByteArray &bytes, QString *error, bool strip_bom)
{
    // Stateless: a sequence cut off at the end is an error, not state kept for a next chunk.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless
                               | (strip_bom ? QStringConverter::Flag::Default : QStringConverter::Flag::ConvertInitialBom));
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        if (error)
            *error = QStringLiteral("'utf-8' codec can't decode the file: invalid UTF-8 byte sequence");
        return std::nullopt;
    }
    if (strip_bom && text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

std::optional<QString> read_utf8_file(const QString &path, QString *error, bool strip_bom)
{
    // A named pipe blocks on opening and a device may never end.
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile()) {
        if (error)
            *error = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return decode_utf8_strict(bytes, error, strip_bom);
}
