/*
 * Tables of examples for three functions on plain strings: csv_rows splits a text into rows,
 * is_csv_text decides whether it looks like CSV, and csv_to_markdown_table turns it into a
 * Markdown table. The _data slots fill the rows, and the slot of the same name without the suffix
 * runs once for every row. No widget or file is involved.
 */
#include "editor/csv_table.h"

#include <QTest>

namespace {
// A QString rather than a literal, so that "a,b" + P builds a string instead of adding to a
// pointer.
const QString P(QChar(0x2029));  // how a selection separates its lines
}

// Qt Test pairs the slots by name: rows() with rows_data(), and so on. Renaming one of a pair
// without the other would leave the test without its examples.
class TestCsvTable : public QObject
{
    Q_OBJECT
private slots:
    // Any of the line ends ends a row, rows lose the white space around them, and rows with
    // nothing left are dropped. So " c,d " comes back as "c,d".
    void rows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("paragraph separators") << "a,b" + P + "c,d" << QStringList{"a,b", "c,d"};
        QTest::newRow("crlf and blank lines") << "a,b\r\n\r\n  \n c,d \r\n" << QStringList{"a,b", "c,d"};
        QTest::newRow("line separator and cr") << QString("a\rb") + QChar(0x2028) + "c" << QStringList{"a", "b", "c"};
        QTest::newRow("lines of spaces between") << "a" + P + "   " + P + P + "b" << QStringList{"a", "b"};
        QTest::newRow("only white space") << " \n\t " << QStringList{};
    }
    void rows()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        QCOMPARE(csv_rows(text), rows);
    }

    // CSV here means at least two rows that are not blank, with at least one comma and the same
    // number in all of them. Quotes have no special meaning: "x,y",z counts two commas and so
    // agrees with a,b,c.
    void csv_test_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("is_csv");
        QTest::newRow("two rows") << "a,b" + P + "c,d" << true;
        QTest::newRow("single line") << "a,b" << false;
        QTest::newRow("single line and blank lines") << "a,b\n\n\n" << false;
        QTest::newRow("comma counts differ") << "a,b\nc" << false;
        QTest::newRow("no commas") << "a\nb" << false;
        QTest::newRow("trailing commas") << "a,b,\nc,d," << true;
        QTest::newRow("quoted comma counts") << "\"x,y\",z\na,b,c" << true;
        QTest::newRow("three of three") << "a,b,c\n1,2,3\n4,5,6" << true;
        QTest::newRow("third row differs") << "a,b,c\n1,2,3\n4,5" << false;
        QTest::newRow("japanese") << "品名,数量" + P + "りんご,25" << true;
        QTest::newRow("empty") << QString() << false;
    }
    void csv_test()
    {
        QFETCH(QString, text);
        QFETCH(bool, is_csv);
        QCOMPARE(is_csv_text(text), is_csv);
    }

    // The hyphens under a header cell number its characters plus two for the spaces around it:
    // "Price" gets 7, 品名 gets 4 and an empty cell 2. Data cells have no influence on them.
    void conversion_data()
    {
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QString>("table");
        QTest::newRow("basic") << "a,b" + P + "c,d" << "| a | b |\n|---|---|\n| c | d |";
        QTest::newRow("japanese widths in characters") << "品名,数量" + P + "りんご,25"
                                                       << "| 品名 | 数量 |\n|----|----|\n| りんご | 25 |";
        // The header has three characters but four UTF-16 units. Counting characters gives 3 + 2 =
        // 5 hyphens; counting units would give 6.
        QTest::newRow("character outside the BMP counts once")
            << QString::fromUtf8("\xf0\xa0\xae\xb7野家,x\n1,2")
            << QString::fromUtf8("| \xf0\xa0\xae\xb7野家 | x |\n|-----|---|\n| 1 | 2 |");
        QTest::newRow("five characters get seven hyphens") << "Price,x\n1,2" << "| Price | x |\n|-------|---|\n| 1 | 2 |";
        QTest::newRow("empty header cell gets two hyphens")
            << "a,b,\nc,d," << "| a | b |  |\n|---|---|--|\n| c | d |  |";
        QTest::newRow("cells trimmed, data not padded")
            << " name , value \n longer text ,1" << "| name | value |\n|------|-------|\n| longer text | 1 |";
        QTest::newRow("short rows padded") << "a,b,c\n1\n2,3" << "| a | b | c |\n|---|---|---|\n| 1 |  |  |\n| 2 | 3 |  |";
        QTest::newRow("longer data row widens the table")
            << "a\n1,2" << "| a |  |\n|---|--|\n| 1 | 2 |";
        // The comma inside the quotes splits as well, so the header has three cells, and the first
        // two, two characters long with their quote, get four hyphens.
        QTest::newRow("quotes are cell text") << "\"x,y\",z\na,b,c"
                                              << "| \"x | y\" | z |\n|----|----|---|\n| a | b | c |";
        QTest::newRow("blank lines and crlf") << "\r\n a,b\r\n\r\n   \r\nc,d\r\n" << "| a | b |\n|---|---|\n| c | d |";
        // With fewer than two rows the input comes back as it was, outer spaces included.
        QTest::newRow("one line unchanged") << " a,b " << " a,b ";
        QTest::newRow("empty unchanged") << QString() << QString();
    }
    void conversion()
    {
        QFETCH(QString, csv);
        QFETCH(QString, table);
        QCOMPARE(csv_to_markdown_table(csv), table);
    }
};

// Needs no GUI application, since only strings are handled.
QTEST_GUILESS_MAIN(TestCsvTable)
#include "tst_csv_table.moc"
