#include "documents/document_files.h"

#include "documents/atomic_file.h"
#include "documents/utf8_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

constexpr int kSampleCharacters = 1024;

bool is_printable(char32_t c)
{
    if (c == U' ')
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

// The first characters of a file decoded as UTF-8, undecodable bytes dropped. Reads only as much
// as needed, so a large file without an extension is not read whole.
std::optional<QString> read_text_sample(const QString &path, int characters)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString sample;
    // Twice the characters in UTF-16 units is enough even when every character is a surrogate pair.
    while (sample.size() < 2 * characters + 2) {
        const QByteArray chunk = file.read(8192);
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        if (chunk.isEmpty())
            break;
        QString decoded = decoder.decode(chunk);
        decoded.remove(QChar::ReplacementCharacter);
        sample += decoded;
    }
    // A CR LF pair split by the cut must not turn into a lone CR.
    sample = normalize_line_ends(sample);
    // Count whole code points, so a surrogate pair is never cut in half.
    int units = 0;
    for (int count = 0; units < sample.size() && count < characters; ++count)
        units += (sample.at(units).isHighSurrogate() && units + 1 < sample.size()) ? 2 : 1;
    return sample.left(units);
}

} // namespace

QStringList document_extensions()
{
    return {QStringLiteral(".txt"), QStringLiteral(".md"), QStringLiteral(".markdown"), QStringLiteral(".rst"),
            QStringLiteral(".text")};
}

QString file_extension(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return QString();
    // Leading dots belong to the name (".profile", "..md").
    for (qsizetype i = 0; i < dot; ++i) {
        if (name.at(i) != QLatin1Char('.'))
            return name.mid(dot);
    }
    return QString();
}

bool looks_like_text(const QString &sample)
{
    if (sample.contains(QLatin1Char('\n')) || sample.contains(QLatin1Char('\t')))
        return true;
    const QList<uint> code_points = sample.toUcs4();
    return std::all_of(code_points.begin(), code_points.end(), [](uint c) { return is_printable(c); });
}

bool is_valid_document_file(const QString &path)
{
    try {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.exists())
            return false;
        if (info.size() > kMaxDocumentBytes)
            return false;
        const QString extension = file_extension(path).toLower();
        if (!extension.isEmpty())
            return document_extensions().contains(extension);
        // Only a regular file is read: opening a named pipe or a device would block.
        if (!info.isFile())
            return false;
        const std::optional<QString> sample = read_text_sample(path, kSampleCharacters);
        return sample && looks_like_text(*sample);
    } catch (...) {
        return false;
    }
}

QString normalize_line_ends(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

std::optional<QString> read_document_text(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        if (error)
            *error = QStringLiteral("Is a directory: '%1'").arg(path);
        return std::nullopt;
    }
    // Reading a named pipe or a device would block the window.
    if (info.exists() && !info.isFile()) {
        if (error)
            *error = QStringLiteral("Not a regular file: '%1'").arg(path);
        return std::nullopt;
    }
    std::optional<QString> text = read_utf8_file(path, error);
    if (!text)
        return std::nullopt;
    return normalize_line_ends(*text);
}

QString text_to_save(QString raw_text)
{
    raw_text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    raw_text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return raw_text;
}

QByteArray document_bytes(const QString &text)
{
#ifdef Q_OS_WIN
    QString native = text;
    native.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return native.toUtf8();
#else
    return text.toUtf8();
#endif
}

bool write_document(const QString &path, const QString &text, QString *error)
{
    return write_file_atomically(path, document_bytes(text), error);
}

QString timestamp_filename(const QDateTime &time, const QString &extension)
{
    const QString stamp = time.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    return extension.isEmpty() ? stamp : stamp + QLatin1Char('.') + extension;
}

QString save_as_default_path(const QString &last_file_path, const QString &last_file_name,
                             const QString &timestamped_name)
{
    if (last_file_path.isEmpty())
        return timestamped_name;
    return QDir(last_file_path).filePath(last_file_name.isEmpty() ? timestamped_name : last_file_name);
}

std::optional<QString> startup_file_argument(const QStringList &arguments)
{
    if (arguments.size() < 2 || arguments.at(1).isEmpty())
        return std::nullopt;
    const QFileInfo info(arguments.at(1));
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return info.absoluteFilePath();
}
