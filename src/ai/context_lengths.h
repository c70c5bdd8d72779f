#pragma once
#include "ai/background_call.h"
#include "ai/probes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

// The context lengths the local server reported, per address and model. Each pair is asked for
// once, off the UI thread; a send only looks up what is already known, so it never waits.
class ContextLengths : public QObject
{
    Q_OBJECT
public:
    explicit ContextLengths(QObject *parent);

    // Starts asking the server unless the pair is known or being asked for.
    void ask(const probes::LmStudioTarget &target, const QString &model);
    void remember(const QString &base_url, const QString &model, std::optional<qint64> length);
    // The reported length; nothing when the server does not say or has not answered yet.
    std::optional<qint64> known(const QString &base_url, const QString &model) const;
    // The server has been asked and has answered (or given up) for the pair.
    bool answered(const QString &base_url, const QString &model) const;

private:
    QHash<QString, std::optional<qint64>> lengths_;
    QHash<QString, QPointer<BackgroundCall>> asking_;
};

// The window's one instance, made on first use as its child.
ContextLengths &context_lengths_of(QObject *window);
