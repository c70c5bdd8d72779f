#pragma once
#include "documents/file_copy.h"
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

// Whether this program can scale images: true when the build found the image library. Set once
// before the window exists; only tests lower it, to see the behaviour without the library.
extern bool IMAGE_LIBRARY_AVAILABLE;

// ".png", ".jpg", ".jpeg", ".gif", ".bmp", ".svg": the files taken as images on drops and in the
// image file dialog.
const QStringList &image_file_extensions();
// Compares the last extension in lower case ("photo.JPG" is an image).
bool has_image_extension(const QString &path);

// The path as a reference carries it: line breaks percent-encoded (so the reference stays on one
// line) and a "%" that would read as an escape written "%25"; image_target_path() gives the
// path back.
QString escape_image_path(const QString &image_path);

// "![alt](path)", the path escaped as above and in double quotes when it holds a space; a path
// with parentheses goes in angle brackets ("![a](<image (1).png>)"), or with them escaped as
// "%28"/"%29" when it also holds "<" or ">". Line breaks in the alt text become spaces.
QString format_image_markdown(const QString &alt_text, const QString &image_path);

// The image's path relative to base_dir with "/" separators (it may climb with "../"); empty
// when no relative path exists (another drive on Windows).
std::optional<QString> relative_image_path(const QString &image_path, const QString &base_dir);

// The file name without its last extension ("My photo.2024.png" gives "My photo.2024").
QString image_alt_text(const QString &image_path);

// One "![alt](target)" in a text, never crossing a line break.
struct ImageReference
{
    QString text;    // the whole reference
    QString target;  // what stands between the parentheses, untouched
};
// Left to right; each takes the shortest alt up to "](" and a target in angle brackets, in double
// quotes, or else the shortest up to ")".
QList<ImageReference> find_image_references(const QString &text);

// The existing regular files the references in the text name, in order (a file named twice is
// listed twice). Targets are trimmed and read with image_target_path (quotes, escapes); a target
// whose decoded name is no file is also tried as written. Relative ones resolve against base_dir.
// Web addresses and missing files are skipped.
QStringList existing_image_files(const QString &text, const QString &base_dir);

// file_name itself when dir holds nothing of that name, otherwise the first free
// "{base}_{n}{ext}" for n = 1, 2, ... (ext being only the last extension).
QString next_free_file_name(const QString &dir, const QString &file_name);

// The question asked before deleting image files, naming each by its last path component.
QString image_deletion_question(const QStringList &image_paths);

