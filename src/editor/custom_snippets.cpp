#include "editor/custom_snippets.h"

QStringList custom_snippet_keys()
{
    QStringList keys;
    for (int i = 1; i <= 10; ++i)
        keys << QStringLiteral("F%1").arg(i);
    return keys;
}
