/*
 * Recognises comma-separated text and rewrites it as a Markdown table. The check and the
 * conversion both start from the same row splitter, so they agree on what a row is. The conversion
 * does not run the check itself and accepts rows of uneven length.
 */
#include "editor/csv_table.h"

#include <QRegularExpression>

QStringList csv_rows(const QString &text)
{
    static const QRegularExpression line_breaks(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]+"));
    QStringList rows;
    const QStringList lines = text.trimmed().split(line_breaks);
    for (const QString &line : lines) {
        // A line holding only spaces survives the split, which matches breaks alone, and is
        // dropped here.
        const QString row = line.trimmed();
        if (!row.isEmpty())
            rows << row;
    }
    return rows;
}

bool is_csv_text(const QString &text)
{
    const QStringList rows = csv_rows(text);
    if (rows.size() < 2)
        return false;
    const qsizetype commas = rows.first().count(QLatin1Char(','));
    if (commas < 1)
        return false;
    for (const QString &row : rows) {
        if (row.count(QLatin1Char(',')) != commas)
            return false;
    }
    return true;
}

namespace {

qsizetype character_count(const QString &text)
{
    // QString::size() counts UTF-16 units, so a character outside the BMP would count as two.
    return text.toUcs4().size();
}

QString table_row(const QStringList &cells)
{
    QString row = QStringLiteral("|");
    for (const QString &cell : cells)
        row += QLatin1Char(' ') + cell + QStringLiteral(" |");
    return row;
}

} // namespace

QString csv_to_markdown_table(const QString &csv_text)
{
    const QStringList rows = csv_rows(csv_text);
    if (rows.size() < 2)
        return csv_text;

    QList<QStringList> table;
    qsizetype columns = 0;
    for (const QString &row : rows) {
        QStringList cells = row.split(QLatin1Char(','));
        for (QString &cell : cells)
            cell = cell.trimmed();
        columns = std::max(columns, cells.size());
        table << cells;
    }
    // The header is padded too: with rows "a" and "1,2" it gains an empty second cell.
    for (QStringList &cells : table) {
        while (cells.size() < columns)
            cells << QString();
    }

    QStringList lines;
    lines << table_row(table.first());
    QString separator = QStringLiteral("|");
    // The two extra dashes match the spaces table_row puts around a cell: "ab" gets four, an empty
    // header two.
    for (const QString &header : std::as_const(table.first()))
        separator += QString(character_count(header) + 2, QLatin1Char('-')) + QLatin1Char('|');
    lines << separator;
    for (qsizetype i = 1; i < table.size(); ++i)
        lines << table_row(table[i]);
    return lines.join(QLatin1Char('\n'));
}
