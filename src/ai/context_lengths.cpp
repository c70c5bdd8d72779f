/*
 * Remembers the context length for each address and model and asks the server in the background.
 * Results arrive on the UI thread.
 */
#include "ai/context_lengths.h"

namespace {

QString key_of(const QString &base_url, const QString &model)
{
    // The line break keeps address and model apart, so "a" with "bc" never equals "ab" with "c".
    return base_url.trimmed() + QLatin1Char('\n') + model;
}

} // namespace

ContextLengths::ContextLengths(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("context_lengths"));
}

void ContextLengths::ask(const probes::LmStudioTarget &target, const QString &model)
{
    const QString key = key_of(target.base_url, model);
    // A stored empty answer also counts as known and isn't asked for again. The guarded pointer
    // turns null if a call vanishes without a result, so the pair can then be asked for again.
    if (model.isEmpty() || lengths_.contains(key) || asking_.value(key))
        return;
    asking_[key] = run_in_background<std::optional<qint64>>(
        this,
        [target, model](const std::atomic_bool *abort) { return probes::lm_studio_context_length(target, model, abort); },
        [this, key](const std::optional<qint64> &length) {
            asking_.remove(key);
            lengths_.insert(key, length);
        });
}

void ContextLengths::remember(const QString &base_url, const QString &model, std::optional<qint64> length)
{
    lengths_.insert(key_of(base_url, model), length);
}

std::optional<qint64> ContextLengths::known(const QString &base_url, const QString &model) const
{
    // A missing key also gives an empty optional; answered() tells the two cases apart.
    return lengths_.value(key_of(base_url, model));
}

bool ContextLengths::answered(const QString &base_url, const QString &model) const
{
    return lengths_.contains(key_of(base_url, model));
}

ContextLengths &context_lengths_of(QObject *window)
{
    if (auto *found = window->findChild<ContextLengths *>(QStringLiteral("context_lengths"), Qt::FindDirectChildrenOnly))
        return *found;
    return *new ContextLengths(window);
}
