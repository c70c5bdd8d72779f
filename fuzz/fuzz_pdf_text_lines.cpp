// The fallback PDF export's line handling: headings, lists, quotes, code blocks, tables and
// wrapping, drawn into a document that is never written.
#include "export/pdf_text_renderer.h"
#include "export/pdf_writer.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ensure_gui_application();
    silence_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString content = fuzz_text(data, size);
    const QStringList lines = content.split(QLatin1Char('\n'));
    MarkdownPdfRenderer renderer;
    if (const auto table = renderer._collect_table_data(lines, 0))
        FUZZ_REQUIRE(table->next_index > 0 && table->next_index <= lines.size());
    first_characters(content, character_count(content) / 2);
    try {
        PdfDocument pdf;
        pdf.set_margins(10, 10, 10);
        pdf.set_auto_page_break(true, 20);
        pdf.add_page();
        pdf.set_font(QString::fromLatin1(PdfDocument::builtin_family), QString(), 12);
        renderer._process_markdown_to_pdf(pdf, content);
    } catch (const PdfError &) {
        // A refusal the caller reports; not a finding.
    }
    return 0;
}
