#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// Files that may be opened from a drop or the frequently-used menu: at most this many bytes.
inline constexpr qint64 kMaxDocumentBytes = 10485760;

// Extensions accepted without looking inside the file (compared in lower case).
QStringList document_extensions();

// The extension as the user sees it: from the last dot of the file name, ".md" for "notes.MD";
// empty for "README", for hidden names such as ".profile" and for names of dots only.
QString file_extension(const QString &path);

// Whether a sample of a file's text looks like text: it holds a line feed or a tab, or every
// character in it is printable (space included, other white space and control characters not).
bool looks_like_text(const QString &sample);

// Whether a file may be opened from a path: it exists, is not larger than kMaxDocumentBytes, and
// either has one of document_extensions() or has no extension and text-like content.
bool is_valid_document_file(const QString &path);

// CR LF and lone CR become LF.
QString normalize_line_ends(QString text);

// A document's text from disk: strict UTF-8, a byte-order mark kept as the first character,
// line ends normalised. Empty result: the error text says why.
std::optional<QString> read_document_text(const QString &path, QString *error = nullptr);

// The text to save from the editor's raw text: block and line separators become LF, while no-break
// spaces stay (the editor's plain-text form would turn them into ordinary spaces).
QString text_to_save(QString raw_text);

// The bytes a document is saved as: UTF-8 with no byte-order mark added, every LF written as the
// platform's line separator (CR LF on Windows, LF elsewhere).
QByteArray document_bytes(const QString &text);

// Writes a document atomically; on failure the file on disk stays as it was.
bool write_document(const QString &path, const QString &text, QString *error = nullptr);

// "%Y%m%d_%H%M%S" of the given local time, plus "." and the extension when one is given.
QString timestamp_filename(const QDateTime &time, const QString &extension = QString());

// The name proposed by Save As: the remembered folder and name; or the folder and a time-stamped
// name; or the time-stamped name alone.
QString save_as_default_path(const QString &last_file_path, const QString &last_file_name,
                             const QString &timestamped_name);

// The document named on the command line: the first argument after the program, when it names an
// existing regular file (returned as an absolute path). Anything else is ignored.
std::optional<QString> startup_file_argument(const QStringList &arguments);
