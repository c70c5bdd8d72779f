#pragma once
#include "export/pdf_settings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class PdfDocument;

// The fallback PDF export: draws Markdown text line by line (headings, lists, quotations, rules,
// code blocks, tables) without interpreting inline formatting. Characters the font cannot show
// fail their cell and are written again in an ASCII form.
class MarkdownPdfRenderer
{
public:
    struct TableData
    {
        QList<QStringList> rows;
        qsizetype next_index = 0;  // the first line after the table
    };

    void _process_markdown_to_pdf(PdfDocument &pdf, const QString &content);
    void _render_code_block(PdfDocument &pdf, const QStringList &code_lines);
    // Rows of the table starting at start_index, or nothing when no row is found.
    std::optional<TableData> _collect_table_data(const QStringList &lines, qsizetype start_index) const;
    void _render_table(PdfDocument &pdf, const QList<QStringList> &table_data);
    QString _process_inline_formatting(const QString &text) const;
    void _add_wrapped_text(PdfDocument &pdf, const QString &text);
    static QString _convert_to_safe_text(const QString &text);

private:
    void render_line(PdfDocument &pdf, const QString &line);
    void write_wrapped_line(PdfDocument &pdf, const QString &line);
};

// Code points, not UTF-16 units, so a character outside the BMP counts once.
qsizetype character_count(const QString &text);
QString first_characters(const QString &text, qsizetype count);

// Adds the first usable font of options to pdf and selects it (regular, 12 pt); returns the
// name it is known by, "helvetica" when none could be added.
QString setup_pdf_text_font(PdfDocument &pdf, const PdfFontOptions &options);

// The whole text path: a new document, the font, the text, the file. Returns the font name.
// Throws when the document cannot be made or written.
QString write_markdown_text_pdf(const QString &content, const QString &filename, const PdfFontOptions &options);

// An installed family that covers Japanese (IPA Gothic preferred for its exact text extraction),
// or an empty text.
QString find_installed_japanese_family();
