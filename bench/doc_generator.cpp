/*
 * Builds Markdown text by repeating one numbered section until the byte target is met, and reads
 * document sizes from a command line.
 */
#include "doc_generator.h"

QString generate_markdown_document(qsizetype target_bytes)
{
    QString doc;
    qsizetype bytes = 0;
    int section = 0;
    // Counts UTF-8 bytes, since QString::size() gives UTF-16 units: 章 is one unit but three bytes.
    auto add = [&](const QString &text) {
        doc += text;
        bytes += text.toUtf8().size();
    };
    add(QStringLiteral("# 生成された文書 Generated document\n\n"));
    // The size is checked only between sections, so the text can pass the target by up to one
    // section; a target of 0 gives the title alone.
    while (bytes < target_bytes) {
        ++section;
        const QString n = QString::number(section);
        add(QStringLiteral("## 第%1章 Section %1\n\n").arg(n));
        add(QStringLiteral("This is paragraph %1 with *italic*, **bold**, `code`, ~~deleted~~ and a "
                           "[link](https://example.com/%1). 日本語の文章もここに入ります。これは%1番目の段落です。"
                           "A footnote follows.[^n%1]\n\n")
                .arg(n));
        add(QStringLiteral("- item one of %1\n- item two\n  - nested 入れ子 a\n  - nested b\n    1. deep one\n"
                           "    2. deep two\n- item three\n\n")
                .arg(n));
        add(QStringLiteral("| 名前 | 数量 | Price |\n|------|-----:|:-----:|\n| りんご %1 | %1 | 120 |\n"
                           "| Banana | 7 | 80 |\n| 蜜柑 | 3 | 200 |\n\n")
                .arg(n));
        add(QStringLiteral("```cpp\nint section_%1() {\n    return %1; // コメント\n}\n```\n\n").arg(n));
        add(QStringLiteral("![図 %1](画像 フォルダ/図%1.png)\n\n![photo](images/my photo %1.png)\n\n").arg(n));
        add(QStringLiteral("<span style=\"color:red;\">赤い文字 %1</span> and <img src=\"resources/raw %1.png\">\n\n")
                .arg(n));
        // The section number in the label pairs this footnote with its reference above and keeps
        // labels distinct across sections.
        add(QStringLiteral("> 引用 quote %1\n\n---\n\n[^n%1]: Footnote %1 の説明。\n\n").arg(n));
    }
    return doc;
}

std::vector<qsizetype> sizes_from_arguments(int argc, char *argv[], std::vector<qsizetype> defaults)
{
    std::vector<qsizetype> sizes;
    // Starts after the program name; an argument that isn't a number becomes 0.
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QString::fromLocal8Bit(argv[i]).toLongLong());
    return sizes.empty() ? defaults : sizes;
}
