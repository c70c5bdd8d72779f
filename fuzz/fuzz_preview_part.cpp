// The part of a very long text the preview shows: wherever it is asked to begin and however long,
// a part lies inside the text, holds the asked place, is never empty or past its bound, never
// splits a surrogate pair, and its line numbers agree with the text.
#include "preview/preview_part.h"
#include "fuzz_support.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    // The first two bytes choose where and how long; the rest is the text.
    const QString text = fuzz_text(data + 2, size - 2);
    const qsizetype from = text.isEmpty() ? 0 : qsizetype(data[0]) * qsizetype(text.size()) / 255;
    const qsizetype characters = 1 + data[1] % 64;
    const TextPart part = preview_part(text, from, characters);

    FUZZ_REQUIRE(part.total == text.size());
    FUZZ_REQUIRE(0 <= part.begin && part.begin <= part.end && part.end <= part.total);
    FUZZ_REQUIRE(part.begin <= from);
    FUZZ_REQUIRE(text.isEmpty() || part.end > part.begin);
    FUZZ_REQUIRE(part.end - part.begin <= 4 * characters);
    FUZZ_REQUIRE(part.begin == 0 || part.begin == part.total || !text[part.begin].isLowSurrogate());
    FUZZ_REQUIRE(part.end == part.total || !text[part.end].isLowSurrogate());
    const auto line_at = [&](qsizetype at) { return int(QStringView(text).left(at).count(QLatin1Char('\n'))) + 1; };
    FUZZ_REQUIRE(part.first_line == line_at(part.begin));
    FUZZ_REQUIRE(part.last_line == line_at(std::max(part.begin, part.end - 1)));
    // The view at the part's beginning is held unless the text goes on before it.
    if (part.begin == 0)
        FUZZ_REQUIRE(part_holds_view(part, 0));
    preview_part_header(part);
    preview_part_footer(part);
    return 0;
}
