#pragma once
#include <QString>

class QRegularExpression;

// An image reference as the text holds it: "![", alt text without "]", "](", a target without
// ")", ")". Capture 1 is the alt text, capture 2 the target. The preview and the blog post agree
// on what counts as an image.
const QRegularExpression &image_reference_pattern();

// Percent-encodes one path piece as UTF-8, keeping only A-Z a-z 0-9 - . _ ~ .
QString percent_encode_path_piece(const QString &piece);

// Splits at "/", encodes each non-empty piece, joins again (empty pieces, and so doubled,
// leading and trailing slashes, survive).
QString percent_encode_path(const QString &path);

// Rewrites every ![alt](target) of the raw text: one pair of enclosing quotes dropped, the
// target percent-encoded piece by piece, so paths with spaces or Japanese reach the converter
// as a single destination.
QString encode_image_targets(const QString &markdown);

// Rewrites the src of every <img> tag to an absolute file URL, resolving relative sources
// against base_dir. file://, http:// and https:// sources stay as they are.
QString absolutize_image_sources(const QString &html, const QString &base_dir);

// The absolute file URL text for one source value (percent-decoded first), as used above.
QString absolute_file_url_for_source(const QString &value, const QString &base_dir);
