#pragma once
#include <QString>
#include <optional>

// What the editor can hold and still answer. The editor lays its text out on the user-interface
// thread, all of it down to wherever the caret goes, and one line as one piece: a 10 MB
// manuscript opens in about 2 s and stays usable, a 20 MB one kept the window stuck for minutes,
// and a single line of 10 MB took 13 s to open and over a second per keystroke. A document past
// these is not opened, and says why, rather than hang the window.
struct DocumentLimits
{
    qsizetype characters = 10'000'000;
    qsizetype line = 2'000'000;
};

// Refused before reading: a file this large holds more characters than the limit however it is
// encoded (UTF-8 never takes more than three bytes per UTF-16 character).
std::optional<QString> document_file_refusal(qint64 file_bytes, const DocumentLimits &limits);

// Refused after reading: too many characters, or one line too long.
std::optional<QString> document_text_refusal(const QString &text, const DocumentLimits &limits);

// The longest line's length in characters.
qsizetype longest_line(QStringView text);
