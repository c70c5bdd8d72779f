#pragma once
#include <QString>
#include <optional>

// What the editor can hold and still answer. The editor lays its text out on the user-interface
// thread, all of it down to wherever the caret goes, and one line as one piece: a 10 MB
// manuscript opens in about 2 s and stays usable, a 20 MB one kept the window stuck for minutes;
// a single line of 1 MB takes over a second to open, one of 2 MB two to three seconds and 0.3 s
// per keystroke, one of 10 MB 13 s and over a second per keystroke. A document past these is not
// opened, and says why, rather than hang the window. A line of a million characters still holds
// an image of some 700 KB written into the text.
struct DocumentLimits
{
    qsizetype characters = 10'000'000;
    qsizetype line = 1'000'000;
    // A file of this many bytes or more is read and built into the editor's document on a
    // worker thread while the window goes on painting (tens of milliseconds and more on its
    // own thread).
    qsizetype built_aside_from = 200'000;
};

// Refused before reading: a file this large holds more characters than the limit however it is
// encoded (UTF-8 never takes more than three bytes per UTF-16 character).
std::optional<QString> document_file_refusal(qint64 file_bytes, const DocumentLimits &limits);

// Refused after reading: too many characters, or one line too long.
std::optional<QString> document_text_refusal(const QString &text, const DocumentLimits &limits);

// The longest line's length in characters.
qsizetype longest_line(QStringView text);
