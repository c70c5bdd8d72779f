// CSV selections turned into Markdown tables.
#include "editor/csv_table.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz_text(data, size);
    const QStringList rows = csv_rows(text);
    const QString table = csv_to_markdown_table(text);
    if (is_csv_text(text)) {
        // Header, separator and one line per further row.
        FUZZ_REQUIRE(table.split(QLatin1Char('\n')).size() >= rows.size() + 1);
    }
    return 0;
}
