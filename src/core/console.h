#pragma once
#include <QString>
#include <functional>

// The console lines the program writes ("[tag] message"). Everything goes through here so
// tests can capture the output and prove what never appears in it (secrets).
namespace console {

using Sink = std::function<void(const QString &line)>;

void line(const QString &text);
void log(const QString &tag, const QString &message);

// Replaces where lines go (null restores stderr); returns the previous sink.
Sink set_sink(Sink sink);

} // namespace console
