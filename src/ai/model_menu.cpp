/*
 * Picks models out of a list by position or by filter words, keeping the list's order. Both
 * functions work only on their arguments.
 */
#include "ai/model_menu.h"

namespace model_menu {

Plan plan(const QStringList &models, const QString &selected, int limit)
{
    Plan out;
    // A negative limit counts as 0.
    const int shown = std::max(0, std::min(limit, int(models.size())));
    out.entries = models.mid(0, shown);
    out.more = models.size() > shown;
    // The search starts at `shown`, so a selected name that is not in the list adds nothing. With
    // ten models, a limit of 3 and the seventh selected, four entries result.
    if (out.more && !selected.isEmpty() && !out.entries.contains(selected) && models.indexOf(selected, shown) >= 0)
        out.entries.append(selected);
    return out;
}

QStringList matching(const QStringList &models, const QString &filter, int limit)
{
    const QStringList words = filter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList out;
    for (const QString &model : models) {
        if (limit >= 0 && out.size() >= limit)
            break;
        // A blank filter has no words, so each model passes until the limit is reached.
        bool all = true;
        for (const QString &word : words) {
            if (!model.contains(word, Qt::CaseInsensitive)) {
                all = false;
                break;
            }
        }
        if (all)
            out.append(model);
    }
    return out;
}

} // namespace model_menu
