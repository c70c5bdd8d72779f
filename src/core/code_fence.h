#pragma once
#include <QChar>
#include <QStringView>
#include <optional>

// Fenced code in Markdown, read line by line: whatever a fence encloses is code, however much it
// looks like headings, lists or blank-line-separated blocks.
struct CodeFence
{
    QChar mark;
    qsizetype length = 0;
};

// The spaces a line begins with.
qsizetype leading_spaces(QStringView line);

// A fence opening or closing line: up to three spaces, then three or more ` or ~.
std::optional<CodeFence> code_fence_of(QStringView line);

// Whether the line closes the open fence: the same mark, at least as long, nothing after it.
bool closes_code_fence(const CodeFence &open, QStringView line);
