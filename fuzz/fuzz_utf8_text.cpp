// Loading a document: strict UTF-8, line ends, the text-like test of extensionless files.
#include "documents/document_files.h"
#include "documents/utf8_text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> strict = decode_utf8_strict(bytes);
    if (strict) {
        // Nothing is replaced or dropped: the text encodes back to the very bytes.
        FUZZ_REQUIRE(strict->toUtf8() == bytes);
        const QString normalized = normalize_line_ends(*strict);
        FUZZ_REQUIRE(!normalized.contains(QLatin1Char('\r')));
        FUZZ_REQUIRE(normalize_line_ends(normalized) == normalized);
        looks_like_text(*strict);
        document_bytes(text_to_save(*strict));
    }
    const std::optional<QString> without_bom = decode_utf8_strict(bytes, nullptr, true);
    FUZZ_REQUIRE(strict.has_value() == without_bom.has_value());
    looks_like_text(QString::fromUtf8(bytes));
    return 0;
}
