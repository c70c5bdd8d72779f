// The editing pane's key rules and the MarkDown menu's text transforms.
#include "editor/editing_rules.h"
#include "editor/formatting.h"
#include "fuzz_support.h"

#include <algorithm>

namespace {

// Every change lies inside the text it applies to, and the selection inside the result.
void require_applicable(QString text, const TextEditPlan &plan)
{
    for (const TextChange &change : plan.changes) {
        FUZZ_REQUIRE(change.position >= 0 && change.remove >= 0);
        FUZZ_REQUIRE(change.position + change.remove <= text.size());
        text.replace(change.position, change.remove, change.insert);
    }
    FUZZ_REQUIRE(plan.anchor >= 0 && plan.anchor <= text.size());
    FUZZ_REQUIRE(plan.position >= 0 && plan.position <= text.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const QString text = fuzz_text(data + 2, size - 2);
    // The first two bytes place the selection's two ends within the text.
    const int length = int(text.size());
    const int anchor = length ? data[0] % (length + 1) : 0;
    const int position = length ? data[1] % (length + 1) : 0;

    require_applicable(text, plan_tab(text, anchor, position));
    require_applicable(text, plan_shift_tab(text, anchor, position));
    require_applicable(text, plan_return(text, anchor, position));
    if (const std::optional<TextEditPlan> backspace = plan_backspace(text, anchor, position))
        require_applicable(text, *backspace);
    // What a deletion of the selection removed is exactly as long as the selection.
    const int start = std::min(anchor, position);
    const int end = std::max(anchor, position);
    FUZZ_REQUIRE(removed_text(text, QString(text).remove(start, end - start)).size() == end - start);

    for (const QString &line : split_selected_lines(text)) {
        is_list_item_line(line);
        leading_space_count(line);
        cycle_heading(line);
    }
    bold_text(text);
    italic_text(text);
    link_text(text);
    quote_text(text);
    code_block_text(text);
    color_text(QStringLiteral("#ff0000"), text);
    file_link_text(text, text);
    parse_link_format(text);
    is_valid_url(text);
    return 0;
}
