#pragma once
#include <QString>

class QRegularExpression;

// An image reference as the text holds it: "![", alt text without "]", "](", a target, ")". The
// target is "<...>" or "\"...\"" (either may hold ")") or else anything without ")". Capture 1 is
// the alt text, capture 2 the target as written. The preview and the blog post agree on what
// counts as an image.
const QRegularExpression &image_reference_pattern();

// Percent-encodes one path piece as UTF-8, keeping only A-Z a-z 0-9 - . _ ~ .
QString percent_encode_path_piece(const QString &piece);

// Splits at "/", encodes each non-empty piece, joins again (empty pieces, and so doubled,
// leading and trailing slashes, survive).
QString percent_encode_path(const QString &path);

// The file path an image target names: one pair of enclosing angle brackets, or else double or
// single quotes, dropped, then "%XX" escapes decoded as UTF-8 (a "%" not followed by two hexadecimal digits
// stays as it is). Both the quoted form the image command writes for names with spaces and the
// percent-encoded form other editors write therefore name the same file everywhere.
QString image_target_path(const QString &target);

// Rewrites every ![alt](target) of the raw text: the target's path (image_target_path)
// percent-encoded piece by piece, so paths with spaces or Japanese reach the converter as a
// single destination. Every route that shows images (preview, export, browser preview) converts
// this text, so the same reference shows the same image on each.
QString encode_image_targets(const QString &markdown);

// Rewrites the src of every <img> tag to an absolute file URL, resolving relative sources
// against base_dir. file://, http:// and https:// sources stay as they are.
QString absolutize_image_sources(const QString &html, const QString &base_dir);

// The absolute file URL text for one source value (percent-decoded first), as used above.
QString absolute_file_url_for_source(const QString &value, const QString &base_dir);
