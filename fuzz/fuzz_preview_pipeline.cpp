// The text-only part of a preview refresh: image targets, conversion, the nesting cap, the page
// and its image sources.
#include "fuzz_support.h"
#include "preview/image_paths.h"
#include "preview/markdown_converter.h"
#include "preview/nesting_cap.h"
#include "preview/preview_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const MarkdownConverter converter;
    const QString markdown = fuzz_text(data, size);
    const QString fragment = converter.to_html(encode_image_targets(markdown));
    const QString capped = cap_html_nesting(fragment);
    FUZZ_REQUIRE(cap_html_nesting(capped) == capped);
    absolutize_image_sources(build_preview_page(capped), QStringLiteral("/base/dir"));

    // The cap on its own, on raw input that was never through the converter.
    const QString raw = cap_html_nesting(markdown, 4);
    FUZZ_REQUIRE(cap_html_nesting(raw, 4) == raw);
    return 0;
}
