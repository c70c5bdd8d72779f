// Image references: writing them, finding them again, and rewriting their targets for the
// preview and the exported pages.
#include "editor/image_files.h"
#include "fuzz_support.h"
#include "preview/image_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz_text(data, size);

    // Any file name: the reference stays on one line and names the same path again.
    const QString reference = format_image_markdown(image_alt_text(text), text);
    for (const QChar c : reference)
        FUZZ_REQUIRE(c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QChar(0x2028) && c != QChar(0x2029));
    const bool quoted_name = text.size() >= 2
        && ((text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
            || (text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\''))));
    if (!quoted_name && !text.contains(QLatin1Char(')')))
        FUZZ_REQUIRE(image_target_path(escape_image_path(text)) == text);

    // Any document: the passes that rewrite it.
    const QString encoded = encode_image_targets(text);
    FUZZ_REQUIRE(encode_image_targets(encoded) == encoded);
    for (const ImageReference &found : find_image_references(text))
        FUZZ_REQUIRE(text.contains(found.text));
    absolutize_image_sources(text, QStringLiteral("/base/dir"));
    return 0;
}
